#pragma once
// Helpers shared by the POSIX implementation files only.

#include <string>

namespace platform::posix {

// Drops the long-path prefix "\\?\" that callers add to long Windows paths.
std::string NativePath(const std::string& APath);

} // namespace platform::posix
