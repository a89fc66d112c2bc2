/*
 * Converts Windows-1252 text to UTF-8 byte by byte, mapping each to a code point that is then
 * written as one to three bytes.
 */
#include "platform/platform.h"

namespace platform {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// There is no four-byte form, so ACode must not exceed 0xFFFF; the table and 0xFFFD stay within
// that.
void AppendUtf8(std::string& AOut, char32_t ACode) {
    if (ACode < 0x80) {
        AOut += static_cast<char>(ACode);
    } else if (ACode < 0x800) {
        AOut += static_cast<char>(0xC0 | (ACode >> 6));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    } else {
        AOut += static_cast<char>(0xE0 | (ACode >> 12));
        AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    }
}

} // namespace

std::string AnsiToUtf8(std::string_view AText) {
    std::string result;
    result.reserve(AText.size());
    for (const char c : AText) {
        const auto byte = static_cast<unsigned char>(c);
        // Outside 0x80..0x9F a byte is its own code point: 0xE9 becomes C3 A9. From the table,
        // 0x80 becomes 0x20AC, written E2 82 AC, and the unassigned 0x81 becomes 0xFFFD.
        char32_t code = byte;
        if (byte >= 0x80 && byte < 0xA0)
            code = Cp1252High[byte - 0x80] ? Cp1252High[byte - 0x80] : 0xFFFD;
        AppendUtf8(result, code);
    }
    return result;
}

} // namespace platform
