#pragma once
// Rules that both sides of the platform layer share.

#include <string>

namespace platform::shared {

// True for an address with the scheme http or https (any letter case): the only ones ShellOpen opens.
bool IsWebAddress(const std::string& AUrl);

} // namespace platform::shared
