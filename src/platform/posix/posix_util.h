#pragma once
// Helpers shared by the POSIX implementation files only.

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::posix {

// Drops the long-path prefix "\\?\" that callers add to long Windows paths.
std::string NativePath(const std::string& APath);

// Starts AArgs[0] with the arguments, never through a shell: without AFolder searched in PATH, with this
// process's environment; with AFolder (the setup) by its path, there, in RunAndWaitIn's fixed
// environment. False when it could not be started, with the
// system's text in AError when given.
bool Spawn(std::vector<std::string> AArgs, pid_t& APid, std::string* AError, const std::string& AFolder = {});
// Reaps the child when it ends, so that it does not linger as a zombie while we live.
void ReapWhenEnded(pid_t APid);

} // namespace platform::posix
