#include "../platform.h"
#include "posix_util.h"

#include "build_settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t FixedInfoStrucVersion = 0x00010000;
constexpr size_t FixedInfoSize = 52;
constexpr unsigned char ElfMagic[] = {0x7F, 'E', 'L', 'F'};

// Each byte is widened before its shift, so a top byte of 0x80 or more never reaches the sign bit
// of an int. BD 04 EF FE gives 0xFEEF04BD.
uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A little-endian number of ASize bytes (at most 8).
uint64_t ReadLE(const unsigned char* p, size_t ASize) {
    // Runs from the last byte down, so the highest one is shifted furthest: 02 01 gives 0x0102.
    uint64_t value = 0;
    for (size_t i = ASize; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

// An earlier short read leaves the stream failed and the seek would then fail too, hence the
// clear. True means that all ASize bytes arrived.
bool ReadAt(std::ifstream& AIn, uint64_t AOffset, void* ABuffer, size_t ASize) {
    AIn.clear();
    if (!AIn.seekg(std::streamoff(AOffset)))
        return false;
    return bool(AIn.read(static_cast<char*>(ABuffer), std::streamsize(ASize)));
}

// POSIX has no window system to post to. Its stand-in is a file that the receiving program watches:
// in a demo or test build the one TESSALY_WINDOW_MESSAGE_LOG names (the demo product reads the same
// variable), unless SetWindowMessageLog chose another. A release build run as root must not append to
// a file that whoever sets its environment names.
std::string& WindowMessageLog() {
    static std::string path = [] {
        const char* fromEnvironment =
            TESSALY_DEMO_OR_TEST_BUILD ? std::getenv("TESSALY_WINDOW_MESSAGE_LOG") : nullptr;
        return std::string(fromEnvironment ? fromEnvironment : "");
    }();
    return path;
}

} // namespace

// Judges the content alone: neither the execute permission nor the machine type is looked at. A
// file shorter than 64 bytes is refused.
bool IsStartableProgram(const std::string& APath) {
    std::ifstream in(posix::NativePath(APath), std::ios::binary);
    unsigned char header[64] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    if (std::memcmp(header, ElfMagic, sizeof ElfMagic) != 0)
        return false;
    // Byte 4 is the class (1 for 32-bit, 2 for 64-bit), byte 5 the byte order. Big-endian files
    // are refused because the fields below are read with ReadLE.
    const bool is64 = header[4] == 2;
    const bool little = header[5] == 1;
    if (!little || (header[4] != 1 && header[4] != 2))
        return false;
    constexpr uint64_t ET_EXEC_ = 2, ET_DYN_ = 3;
    const uint64_t type = ReadLE(header + 16, 2);
    if (type == ET_EXEC_)
        return true;
    if (type != ET_DYN_)
        return false;

    // ET_DYN is a position-independent program or a shared library. A program is marked PIE in its
    // dynamic flags (linkers since 2016) or, older, names an interpreter and has no library name.
    // libc.so.6 names an interpreter too, so that alone does not tell.
    const uint64_t phoff = is64 ? ReadLE(header + 32, 8) : ReadLE(header + 28, 4);
    // The file's own entry size is the stride through the table, while only the phneeded bytes
    // known here are read. Larger entries are therefore fine; smaller ones would mix in fields of
    // the next entry.
    const uint64_t phentsize = ReadLE(header + (is64 ? 54 : 42), 2);
    const uint64_t phnum = ReadLE(header + (is64 ? 56 : 44), 2);
    const size_t phneeded = is64 ? 56 : 32;
    if (phentsize < phneeded)
        return false;
    constexpr uint64_t PT_DYNAMIC_ = 2, PT_INTERP_ = 3;
    bool interpreter = false;
    uint64_t dynOffset = 0, dynSize = 0;
    for (uint64_t i = 0; i < phnum; ++i) {
        unsigned char entry[56] = {};
        if (!ReadAt(in, phoff + i * phentsize, entry, phneeded))
            return false;
        const uint64_t ptype = ReadLE(entry, 4);
        if (ptype == PT_INTERP_)
            interpreter = true;
        else if (ptype == PT_DYNAMIC_) {
            // The two layouts order the fields differently: file offset and file size sit at 8 and
            // 32 in a 64-bit entry, at 4 and 16 in a 32-bit one.
            dynOffset = is64 ? ReadLE(entry + 8, 8) : ReadLE(entry + 4, 4);
            dynSize = is64 ? ReadLE(entry + 32, 8) : ReadLE(entry + 16, 4);
        }
    }
    constexpr uint64_t DT_NULL_ = 0, DT_SONAME_ = 14, DT_FLAGS_1_ = 0x6ffffffb, DF_1_PIE_ = 0x08000000;
    const size_t dynEntry = is64 ? 16 : 8;
    bool pie = false, soname = false;
    // The cap keeps a huge size in the file from causing a huge allocation. Dividing and
    // multiplying again rounds down to whole entries: 500 bytes of 16-byte entries become 496.
    std::vector<unsigned char> dynamic(std::min<uint64_t>(dynSize, 64 * 1024) / dynEntry * dynEntry);
    if (!dynamic.empty() && !ReadAt(in, dynOffset, dynamic.data(), dynamic.size()))
        return false;
    for (size_t at = 0; at + dynEntry <= dynamic.size(); at += dynEntry) {
        const uint64_t tag = ReadLE(dynamic.data() + at, dynEntry / 2);
        const uint64_t value = ReadLE(dynamic.data() + at + dynEntry / 2, dynEntry / 2);
        // The null tag ends the table; what follows it in the segment is not an entry.
        if (tag == DT_NULL_)
            break;
        if (tag == DT_SONAME_)
            soname = true;
        else if (tag == DT_FLAGS_1_ && (value & DF_1_PIE_))
            pie = true;
    }
    // The PIE flag decides alone. Without it, libc.so.6 (interpreter and library name) gives
    // false, and an older program with an interpreter and no library name gives true.
    return pie || (interpreter && !soname);
}

namespace {

// The size test comes first, so a short range is never read past its end. The result holds the two
// 32-bit halves of the file version, at offsets 8 and 12.
std::optional<TFixedFileVersion> FixedVersionAt(const unsigned char* p, size_t ASize) {
    if (ASize < FixedInfoSize || ReadLE32(p) != FixedInfoSignature ||
        ReadLE32(p + 4) != FixedInfoStrucVersion)
        return std::nullopt;
    return TFixedFileVersion{ReadLE32(p + 8), ReadLE32(p + 12)};
}

uint64_t ReadLE64(const unsigned char* p) {
    return uint64_t(ReadLE32(p)) | uint64_t(ReadLE32(p + 4)) << 32;
}
uint16_t ReadLE16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Calls below with an unsigned char buffer pick this overload over the void* one. A failed seek
// makes the read fail as well, so the last line reports both.
bool ReadAt(std::ifstream& in, uint64_t AOffset, unsigned char* ABuffer, size_t ASize) {
    in.clear();
    in.seekg(std::streamoff(AOffset));
    return bool(in.read(reinterpret_cast<char*>(ABuffer), std::streamsize(ASize)));
}

// A program of this system carries its block in the ELF section ".fileversion" (version_info.cpp), the
// product name after it; looking it up by name avoids taking a stray constant in the machine code for
// the block. The section's first AMaxSize bytes (fewer when it is shorter).
std::optional<std::vector<unsigned char>> ElfVersionSection(std::ifstream& in, const unsigned char* AHeader,
                                                            size_t AMaxSize) {
    const bool is64 = AHeader[4] == 2;
    if (AHeader[5] != 1 || (AHeader[4] != 1 && !is64))
        return std::nullopt;
    const uint64_t shoff = is64 ? ReadLE64(AHeader + 40) : ReadLE32(AHeader + 32);
    const uint16_t shentsize = ReadLE16(AHeader + (is64 ? 58 : 46));
    const uint16_t shnum = ReadLE16(AHeader + (is64 ? 60 : 48));
    const uint16_t shstrndx = ReadLE16(AHeader + (is64 ? 62 : 50));
    const size_t entrySize = is64 ? 64 : 40;
    if (shoff == 0 || shentsize < entrySize || shstrndx >= shnum)
        return std::nullopt;
    auto section = [&](uint16_t AIndex, uint32_t& AName, uint64_t& AOffset, uint64_t& ASize) {
        unsigned char entry[64] = {};
        if (!ReadAt(in, shoff + uint64_t(AIndex) * shentsize, entry, entrySize))
            return false;
        AName = ReadLE32(entry);
        AOffset = is64 ? ReadLE64(entry + 24) : ReadLE32(entry + 16);
        ASize = is64 ? ReadLE64(entry + 32) : ReadLE32(entry + 20);
        return true;
    };
    uint32_t name = 0;
    uint64_t namesOffset = 0, namesSize = 0;
    if (!section(shstrndx, name, namesOffset, namesSize) || namesSize > (1u << 24))
        return std::nullopt;
    std::vector<unsigned char> names(namesSize + 1, 0);
    if (!ReadAt(in, namesOffset, names.data(), namesSize))
        return std::nullopt;
    static constexpr std::string_view SectionName = ".fileversion";
    for (uint16_t i = 0; i < shnum; ++i) {
        uint64_t offset = 0, size = 0;
        if (!section(i, name, offset, size) || name >= namesSize)
            continue;
        if (std::string_view(reinterpret_cast<const char*>(names.data() + name)) != SectionName)
            continue;
        std::vector<unsigned char> content(std::min<uint64_t>(size, AMaxSize));
        if (!ReadAt(in, offset, content.data(), content.size()))
            return std::nullopt;
        return content;
    }
    return std::nullopt;
}

// The product name's room after the fixed block (version_info.cpp).
constexpr size_t ProductNameSize = 64;

} // namespace

std::optional<TFixedFileVersion> ReadFixedFileVersion(const std::string& APath) {
    std::ifstream in(posix::NativePath(APath), std::ios::binary);
    if (!in)
        return std::nullopt;
    unsigned char header[64] = {};
    if (in.read(reinterpret_cast<char*>(header), sizeof header) && std::memcmp(header, ElfMagic, 4) == 0) {
        const auto section = ElfVersionSection(in, header, FixedInfoSize);
        return section ? FixedVersionAt(section->data(), section->size()) : std::nullopt;
    }
    in.clear();
    in.seekg(0);
    // Any other file: the first block anywhere in it. Chunks overlap by one block less a byte, so a
    // block that straddles two chunks is still seen whole.
    std::vector<unsigned char> buffer(1 << 20);
    size_t kept = 0;
    for (;;) {
        in.read(reinterpret_cast<char*>(buffer.data() + kept), std::streamsize(buffer.size() - kept));
        const size_t filled = kept + size_t(in.gcount());
        if (filled < FixedInfoSize)
            return std::nullopt;
        for (size_t i = 0; i + FixedInfoSize <= filled; ++i)
            if (auto version = FixedVersionAt(buffer.data() + i, filled - i))
                return version;
        if (!in)
            return std::nullopt;
        kept = FixedInfoSize - 1;
        std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
}

std::optional<std::string> ReadFileProductName(const std::string& APath) {
    std::ifstream in(posix::NativePath(APath), std::ios::binary);
    unsigned char header[64] = {};
    if (!in || !in.read(reinterpret_cast<char*>(header), sizeof header) ||
        std::memcmp(header, ElfMagic, 4) != 0)
        return std::nullopt;
    const auto section = ElfVersionSection(in, header, FixedInfoSize + ProductNameSize);
    if (!section || !FixedVersionAt(section->data(), section->size()))
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(section->data() + FixedInfoSize);
    // Unterminated within its room: not a name the block was written with.
    const size_t room = section->size() - FixedInfoSize;
    const size_t length = strnlen(text, room);
    if (length == 0 || length == room)
        return std::nullopt;
    return std::string(text, length);
}

// Refusal as root and failure both become false here; ShellOpenAsUser tells them apart.
bool ShellOpen(const std::string& AUrl) {
    return ShellOpenAsUser(AUrl) == TUserStart::Started;
}

void SetWindowMessageLog(const std::string& APath) {
    WindowMessageLog() = APath;
}

bool PostWindowMessage(uint64_t AWindowHandle, uint32_t AMessage, uint64_t AWParam, int64_t ALParam) {
    const std::string& path = WindowMessageLog();
    if (path.empty())
        return false;
    // Each message is one line of four decimal numbers, such as "4711 1024 1 -1". A file that did
    // not open fails the stream, so the flush result covers that too.
    std::ofstream out(path, std::ios::app);
    out << AWindowHandle << ' ' << AMessage << ' ' << AWParam << ' ' << ALParam << '\n';
    return bool(out.flush());
}

std::string WindowOwnerExecutable(uint64_t AWindowHandle) {
    // The stand-in's handle is a process id; 0 and the broadcast handle name no window.
    if (AWindowHandle == 0 || AWindowHandle == 0xFFFF || AWindowHandle > uint64_t(INT32_MAX))
        return {};
    const std::string link = "/proc/" + std::to_string(AWindowHandle) + "/exe";
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink neither terminates the text nor reports truncation: a completely filled buffer
    // counts as cut off.
    if (length <= 0 || size_t(length) >= target.size())
        return {};
    const std::string path(target.data(), size_t(length));
    // A replaced or deleted executable reads as "<path> (deleted)": that name is not the running file.
    return SameFile(link, path) ? path : std::string();
}

// Device and inode together identify a file, so links to it compare equal. A path that cannot be
// examined equals nothing, not even itself.
bool SameFile(const std::string& APath1, const std::string& APath2) {
    struct stat first {};
    struct stat second {};
    return ::stat(posix::NativePath(APath1).c_str(), &first) == 0 &&
           ::stat(posix::NativePath(APath2).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void OutputDebugText(std::string_view AText) {
    std::string line(AText);
    line += '\n';
    // One write per line keeps lines of several threads apart.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

TOSVersion OSVersion() {
    TOSVersion result;
    result.Name = "Linux";
    struct utsname names {};
    if (::uname(&names) != 0)
        return result;
    // Parsing stops at the first mismatch: "6.1.0-13-amd64" gives 6, 1 and 0, while missing parts
    // keep their defaults.
    std::sscanf(names.release, "%d.%d.%d", &result.Major, &result.Minor, &result.Build);
    result.NativeX64 = std::strcmp(names.machine, "x86_64") == 0;
    return result;
}

// The first variable that is set and not empty wins, LC_ALL before the others.
std::string UserLocaleTag() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string value;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    // Encoding and modifier go first, so "C.UTF-8" is recognised as "C" below and "de_DE.UTF-8"
    // ends as "de-DE".
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return {};
    for (char& c : value)
        if (c == '_')
            c = '-';
    return value;
}

namespace {

// "de_AT.UTF-8@euro" -> "de_AT"; empty for C, POSIX and names too long to be one.
std::string UILanguageName(std::string_view AValue) {
    AValue = AValue.substr(0, AValue.find_first_of(".@"));
    if (AValue.empty() || AValue.size() > MaxUILanguageNameLength || AValue == "C" || AValue == "POSIX")
        return {};
    return std::string(AValue);
}

// An environment variable's value, of which at most the first AMaxLength characters count.
std::string_view CappedEnvironment(const char* AName, size_t AMaxLength) {
    const char* value = std::getenv(AName);
    return value ? std::string_view(value, strnlen(value, AMaxLength)) : std::string_view();
}

} // namespace

std::vector<std::string> UserPreferredUILanguages() {
    constexpr size_t MaxValueLength = MaxPreferredUILanguages * (MaxUILanguageNameLength + 1);
    std::vector<std::string> result;
    const auto add = [&result](std::string_view AValue) {
        if (std::string name = UILanguageName(AValue);
            !name.empty() && result.size() < MaxPreferredUILanguages)
            result.push_back(std::move(name));
    };
    std::string_view list = CappedEnvironment("LANGUAGE", MaxValueLength);
    while (!list.empty()) {
        const size_t colon = list.find(':');
        add(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    // The locale's own language: the first of these that is set decides it.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const std::string_view value = CappedEnvironment(name, MaxValueLength); !value.empty()) {
            add(value);
            break;
        }
    }
    return result;
}

std::string MachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        // Extraction drops the line break; a missing or blank file leads on to the next path.
        if (in >> id && !id.empty())
            return id;
    }
    return {};
}

// The proxy environment variables are libcurl's own business here.
std::string SystemProxyFor(const std::string&) {
    return {};
}

// The callback is never called.
std::string SystemProxyFor(const std::string&, const std::function<bool()>&) {
    return {};
}

namespace {
std::atomic<int> GHighContrast{-1};
} // namespace

bool IsHighContrast() {
    return GHighContrast == 1;
}

double TextScaleFactor() {
    return 1.0;
}

void SetHighContrastForTesting(std::optional<bool> AOn) {
    GHighContrast = AOn ? int(*AOn) : -1;
}

} // namespace platform
