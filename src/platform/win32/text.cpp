/*
 * Turns text in the system's ANSI code page into UTF-8 by way of UTF-16.
 */
#include "platform/win32/win32_util.h"

#include "platform/platform.h"

#include <climits>

namespace platform {

std::string AnsiToUtf8(std::string_view AText) {
    // The Windows call takes its length as an int and rejects zero.
    if (AText.empty() || AText.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(AText.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, AText.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    // Given an explicit size, the call counts no added terminator.
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, AText.data(), size, wide.data(), length);
    return win32::Narrow(wide);
}

} // namespace platform
