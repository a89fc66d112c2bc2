#include "../platform.h"
#include "posix_util.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t FixedInfoStrucVersion = 0x00010000;
constexpr size_t FixedInfoSize = 52;

uint32_t ReadLE32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string& WindowMessageLog()
{
    static std::string path;
    return path;
}

bool StartsWithNoCase(const std::string& AText, std::string_view APrefix)
{
    if (AText.size() < APrefix.size())
        return false;
    for (size_t i = 0; i < APrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(AText[i])) != APrefix[i])
            return false;
    return true;
}

} // namespace

bool IsStartableProgram(const std::string& APath)
{
    std::ifstream in(posix::NativePath(APath), std::ios::binary);
    unsigned char header[64] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    if (std::memcmp(header, "\x7F" "ELF", 4) != 0)
        return false;
    const bool is64 = header[4] == 2;
    const bool little = header[5] == 1;
    if (!little || (header[4] != 1 && header[4] != 2))
        return false;
    const uint16_t type = uint16_t(header[16] | header[17] << 8);
    constexpr uint16_t ET_EXEC_ = 2, ET_DYN_ = 3;
    if (type == ET_EXEC_)
        return true;
    if (type != ET_DYN_)
        return false;
    // A position-independent program names its interpreter; a shared library does not.
    const uint64_t phoff = is64 ? (uint64_t(ReadLE32(header + 32)) | uint64_t(ReadLE32(header + 36)) << 32) : ReadLE32(header + 28);
    const uint16_t phentsize = is64 ? uint16_t(header[54] | header[55] << 8) : uint16_t(header[42] | header[43] << 8);
    const uint16_t phnum = is64 ? uint16_t(header[56] | header[57] << 8) : uint16_t(header[44] | header[45] << 8);
    constexpr uint32_t PT_INTERP_ = 3;
    for (uint16_t i = 0; i < phnum && phentsize >= 4; ++i) {
        unsigned char entry[4] = {};
        in.clear();
        in.seekg(std::streamoff(phoff + uint64_t(i) * phentsize));
        if (!in.read(reinterpret_cast<char*>(entry), 4))
            return false;
        if (ReadLE32(entry) == PT_INTERP_)
            return true;
    }
    return false;
}

std::optional<TFixedFileVersion> ReadFixedFileVersion(const std::string& APath)
{
    std::ifstream in(posix::NativePath(APath), std::ios::binary);
    if (!in)
        return std::nullopt;
    // Chunks overlap by one block less a byte, so a block that straddles two chunks is still seen whole.
    std::vector<unsigned char> buffer(1 << 20);
    size_t kept = 0;
    for (;;) {
        in.read(reinterpret_cast<char*>(buffer.data() + kept), std::streamsize(buffer.size() - kept));
        const size_t filled = kept + size_t(in.gcount());
        if (filled < FixedInfoSize)
            return std::nullopt;
        for (size_t i = 0; i + FixedInfoSize <= filled; ++i) {
            const unsigned char* p = buffer.data() + i;
            if (ReadLE32(p) == FixedInfoSignature && ReadLE32(p + 4) == FixedInfoStrucVersion)
                return TFixedFileVersion {ReadLE32(p + 8), ReadLE32(p + 12)};
        }
        if (!in)
            return std::nullopt;
        kept = FixedInfoSize - 1;
        std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
}

bool ShellOpen(const std::string& AUrl)
{
    if (!StartsWithNoCase(AUrl, "http://") && !StartsWithNoCase(AUrl, "https://"))
        return false;
    std::string program = "xdg-open", url = AUrl;
    char* argv[] = {program.data(), url.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void SetWindowMessageLog(const std::string& APath) { WindowMessageLog() = APath; }

bool PostWindowMessage(uint64_t AWindowHandle, uint32_t AMessage, uint64_t AWParam, int64_t ALParam)
{
    const std::string& path = WindowMessageLog();
    if (path.empty())
        return false;
    std::ofstream out(path, std::ios::app);
    out << AWindowHandle << ' ' << AMessage << ' ' << AWParam << ' ' << ALParam << '\n';
    return bool(out.flush());
}

void OutputDebugText(std::string_view AText)
{
    std::string line(AText);
    line += '\n';
    // One write per line keeps lines of several threads apart.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

TOSVersion OSVersion()
{
    TOSVersion result;
    result.Name = "Linux";
    struct utsname names {};
    if (::uname(&names) != 0)
        return result;
    std::sscanf(names.release, "%d.%d.%d", &result.Major, &result.Minor, &result.Build);
    result.NativeX64 = std::strcmp(names.machine, "x86_64") == 0;
    return result;
}

std::string UserLocaleTag()
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string value;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return {};
    for (char& c : value)
        if (c == '_')
            c = '-';
    return value;
}

std::string MachineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (in >> id && !id.empty())
            return id;
    }
    return {};
}

} // namespace platform
