#include "setup_payload.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace fakesetup {

namespace {

constexpr std::string_view Marker = "\nTESSALY-DEMO-SETUP:";
// Marker, 16 hex digits of the product size, a blank, 8 hex digits of the settings size, a line break.
constexpr size_t FooterSize = Marker.size() + 16 + 1 + 8 + 1;

std::string Hex(uint64_t AValue, int ADigits) {
    char buffer[17];
    // ADigits is a minimum width, filled up with zeros; the buffer has room for 16 digits and the
    // NUL. Hex(1000, 8) gives "000003e8".
    std::snprintf(buffer, sizeof buffer, "%0*llx", ADigits, static_cast<unsigned long long>(AValue));
    return buffer;
}

std::optional<uint64_t> ParseHex(std::string_view AText) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), value, 16);
    // from_chars stops at the first character that is no hex digit, so without the end check "12
    // 4" would pass as 0x12.
    if (error != std::errc() || end != AText.data() + AText.size())
        return std::nullopt;
    return value;
}

bool Fail(std::string* AError, const std::string& AText) {
    if (AError)
        *AError = AText;
    return false;
}

bool ParseSettings(const std::string& AText, TSetupSettings& ASettings, std::string* AError) {
    std::istringstream lines(AText);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "exit_code") {
            int code = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
            if (error != std::errc() || end != value.data() + value.size() || code < 0 || code > 65535)
                return Fail(AError, "bad exit code in the payload: " + value);
            ASettings.ExitCode = code;
        } else if (name == "install_root") {
            ASettings.InstallRoot = value;
        } else if (name == "registry_root") {
            ASettings.RegistryRoot = value;
        } else if (name == "environment_file") {
            ASettings.EnvironmentFile = value;
        } else if (name == "product_exe") {
            ASettings.ProductExe = value;
        } else if (name == "pause_ms") {
            int pause = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pause);
            if (error != std::errc() || end != value.data() + value.size() || pause < 0 || pause > MaxPauseMs)
                return Fail(AError, "bad pause in the payload: " + value);
            ASettings.PauseMs = pause;
        }
    }
    return true;
}

uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Where the payload ends. Signing a Windows program with the payload in place puts the signature's
// certificate table (8-byte aligned, so after up to 7 zero bytes) at the end of the file, where the PE
// header's security directory points; the payload ends before it.
uint64_t PayloadEnd(std::ifstream& AIn, uint64_t AFileSize) {
    unsigned char dos[64]{};
    // Signature, file header (20 bytes), then the optional header's magic and its data directories.
    unsigned char pe[24 + 112 + 8 * 5]{};
    AIn.seekg(0);
    const bool headers = AIn.read(reinterpret_cast<char*>(dos), sizeof dos) && dos[0] == 'M' &&
                         dos[1] == 'Z' && AIn.seekg(ReadLE32(dos + 0x3C)) &&
                         AIn.read(reinterpret_cast<char*>(pe), sizeof pe) &&
                         std::string_view(reinterpret_cast<char*>(pe), 4) == std::string_view("PE\0\0", 4);
    // A file too short for these headers leaves the stream failed, and later seeks and reads would
    // then fail too.
    AIn.clear();
    const unsigned magic = pe[24] | pe[25] << 8;
    if (!headers || (magic != 0x10B && magic != 0x20B))
        return AFileSize;
    // The security entry is the fifth, at 8 bytes each; the directories start 112 bytes into the
    // optional header for magic 0x20B, 96 for 0x10B.
    const size_t security = 24 + (magic == 0x20B ? 112 : 96) + 8 * 4;
    const uint64_t tableOffset = ReadLE32(pe + security);
    const uint64_t tableSize = ReadLE32(pe + security + 4);
    // Without a table that ends exactly at the file's end, the payload is looked for at the very
    // end. Both values are 32-bit, so the 64-bit sum cannot wrap.
    if (tableSize == 0 || tableOffset > AFileSize || tableOffset + tableSize != AFileSize)
        return AFileSize;
    uint64_t end = tableOffset;
    // The footer's closing line break is not zero, so skipping the padding stops there at the
    // latest.
    for (char byte = 0; end > 0 && tableOffset - end < 8; --end) {
        AIn.seekg(static_cast<std::streamoff>(end - 1));
        if (!AIn.get(byte) || byte != '\0')
            break;
    }
    AIn.clear();
    return end;
}

} // namespace

bool IsPlainFileName(const std::string& AName) {
    // The explicit length 4 keeps the NUL in the set. The colon is refused too: on Windows it can
    // follow a drive letter.
    return !AName.empty() && AName != "." && AName != ".." &&
           AName.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

std::string PayloadTail(const std::string& AProduct, const TSetupSettings& ASettings) {
    const std::string values[] = {ASettings.InstallRoot, ASettings.RegistryRoot, ASettings.ProductExe,
                                  ASettings.EnvironmentFile};
    for (const std::string& value : values)
        if (value.find_first_of("\r\n") != std::string::npos)
            return {};
    const std::string settings =
        "exit_code=" + std::to_string(ASettings.ExitCode) + "\n" + "install_root=" + ASettings.InstallRoot +
        "\n" + "registry_root=" + ASettings.RegistryRoot + "\n" + "product_exe=" + ASettings.ProductExe +
        "\n" + "pause_ms=" + std::to_string(ASettings.PauseMs) + "\n" +
        (ASettings.EnvironmentFile.empty() ? std::string()
                                           : "environment_file=" + ASettings.EnvironmentFile + "\n");
    if (settings.size() > MaxSettingsSize)
        return {};
    return AProduct + settings + std::string(Marker) + Hex(AProduct.size(), 16) + " " +
           Hex(settings.size(), 8) + "\n";
}

std::optional<TPayload> ReadPayload(const std::string& APath, std::string* AError) {
    std::ifstream in(APath, std::ios::binary | std::ios::ate);
    if (!in) {
        Fail(AError, "cannot open " + APath);
        return std::nullopt;
    }
    const auto fileSize = PayloadEnd(in, static_cast<uint64_t>(in.tellg()));
    if (fileSize < FooterSize) {
        Fail(AError, "no payload: the file is too short");
        return std::nullopt;
    }
    std::string footer(FooterSize, '\0');
    in.seekg(static_cast<std::streamoff>(fileSize - FooterSize));
    if (!in.read(footer.data(), FooterSize) || footer.compare(0, Marker.size(), Marker) != 0 ||
        footer[Marker.size() + 16] != ' ' || footer.back() != '\n') {
        Fail(AError, "no payload at the end of the file");
        return std::nullopt;
    }
    const auto productSize = ParseHex(std::string_view(footer).substr(Marker.size(), 16));
    const auto settingsSize = ParseHex(std::string_view(footer).substr(Marker.size() + 17, 8));
    const uint64_t room = fileSize - FooterSize;
    // The order matters: the settings size is compared with room before it is subtracted, as the
    // unsigned difference would wrap, and with the cap before a buffer of that size is allocated.
    if (!productSize || !settingsSize || *settingsSize > MaxSettingsSize || *settingsSize > room ||
        *productSize > room - *settingsSize) {
        Fail(AError, "the payload's sizes do not fit the file");
        return std::nullopt;
    }
    TPayload payload;
    payload.ProductSize = *productSize;
    // With a 5000-byte program, 1000 product bytes, 80 bytes of settings and the 46-byte footer,
    // room is 6080 and the offset 5000.
    payload.ProductOffset = room - *settingsSize - *productSize;
    std::string settings(static_cast<size_t>(*settingsSize), '\0');
    in.seekg(static_cast<std::streamoff>(room - *settingsSize));
    if (!in.read(settings.data(), static_cast<std::streamsize>(settings.size()))) {
        Fail(AError, "cannot read the payload's settings");
        return std::nullopt;
    }
    if (!ParseSettings(settings, payload.Settings, AError))
        return std::nullopt;
    return payload;
}

namespace {

constexpr size_t FixedInfoSize = 52;
constexpr size_t ProductNameSize = 64;

void PutLE32(std::string& AData, size_t AAt, uint32_t AValue) {
    for (size_t i = 0; i < 4; ++i)
        AData[AAt + i] = static_cast<char>(AValue >> (8 * i));
}

uint32_t LE32(const std::string& AData, size_t AAt) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(AData[AAt + i]);
    return value;
}

// Where the program's fixed file info starts; npos when there is none. The signature and structure
// version alone also match constants in the machine code (this very search among them): the block is
// the one that also says a Windows program's flags mask, system and type, as ours and the resource
// compiler's do.
size_t FixedInfoAt(const std::string& AProgram) {
    for (size_t at = 0; at + FixedInfoSize <= AProgram.size(); ++at) {
        at = AProgram.find('\xBD', at);
        if (at == std::string::npos || at + FixedInfoSize > AProgram.size())
            return std::string::npos;
        if (LE32(AProgram, at) == 0xFEEF04BD && LE32(AProgram, at + 4) == 0x00010000 &&
            LE32(AProgram, at + 24) == 0x3F && LE32(AProgram, at + 32) == 0x40004 &&
            LE32(AProgram, at + 36) == 1)
            return at;
    }
    return std::string::npos;
}

} // namespace

bool SetFileVersion(std::string& AProgram, const std::string& AVersion) {
    uint32_t parts[4] = {};
    std::string_view rest = AVersion;
    for (int i = 0; i < 4 && !rest.empty(); ++i) {
        const size_t dot = rest.find('.');
        const std::string_view number = rest.substr(0, dot);
        uint32_t value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (number.empty() || error != std::errc() || end != number.data() + number.size() || value > 0xFFFF)
            return false;
        parts[i] = value;
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (dot != std::string_view::npos && rest.empty())
            return false;
    }
    const size_t at = FixedInfoAt(AProgram);
    if (!rest.empty() || AVersion.empty() || at == std::string::npos)
        return false;
    // The file version, then the product version, each as two double words.
    for (size_t offset : {8u, 16u}) {
        PutLE32(AProgram, at + offset, parts[0] << 16 | parts[1]);
        PutLE32(AProgram, at + offset + 4, parts[2] << 16 | parts[3]);
    }
    return true;
}

bool SetProductName(std::string& AProgram, const std::string& AName) {
    const size_t at = FixedInfoAt(AProgram);
    if (AName.size() >= ProductNameSize || AName.find('\0') != std::string::npos || at == std::string::npos ||
        at + FixedInfoSize + ProductNameSize > AProgram.size())
        return false;
    std::string room = AName;
    room.resize(ProductNameSize, '\0');
    AProgram.replace(at + FixedInfoSize, ProductNameSize, room);
    return true;
}

} // namespace fakesetup
