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
    // A browser gets the address in its command line: a blank or a quote in it would end the argument
    // there and pass the rest as options of the browser. A well-formed address has none of these.
    for (const char c : AUrl)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F ||
            std::string_view("\"<>\\").find(c) != std::string_view::npos)
            return false;
    return StartsWithNoCase(AUrl, "http://") || StartsWithNoCase(AUrl, "https://");
}

} // namespace platform::shared
