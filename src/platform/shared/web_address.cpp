#include "web_address.h"

#include <cctype>
#include <string_view>

namespace platform::shared {

namespace {

bool StartsWithNoCase(const std::string& AText, std::string_view APrefix) {
    if (AText.size() < APrefix.size())
        return false;
    for (size_t i = 0; i < APrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(AText[i])) != APrefix[i])
            return false;
    return true;
}

} // namespace

bool IsWebAddress(const std::string& AUrl) {
    return StartsWithNoCase(AUrl, "http://") || StartsWithNoCase(AUrl, "https://");
}

} // namespace platform::shared
