#pragma once
// Rules that both sides of the platform layer share.

#include <string>

namespace platform::shared {

// True for an address with the scheme http or https (any letter case) made of printable ASCII without
// blanks, quotes, angle brackets or backslashes (encoded, as a well-formed address is): the only ones
// ShellOpen opens.
bool IsWebAddress(const std::string& AUrl);

} // namespace platform::shared
