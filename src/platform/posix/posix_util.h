#pragma once
// Helpers shared by the POSIX implementation files only.

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::posix {

// Drops the long-path prefix "\\?\" that callers add to long Windows paths.
std::string NativePath(const std::string& APath);

// Starts AArgs[0] (searched in PATH) with the arguments, never through a shell; in AFolder with TMP,
// TEMP and TMPDIR pointing there when it is given. False when it could not be started, with the
// system's text in AError when given.
bool Spawn(std::vector<std::string> AArgs, pid_t& APid, std::string* AError, const std::string& AFolder = {});
// Reaps the child when it ends, so that it does not linger as a zombie while we live.
void ReapWhenEnded(pid_t APid);

} // namespace platform::posix
