/*
 * Implements file operations on POSIX calls: existence, delete, move, copy, temporary files and an
 * open-file object. Paths handed in by callers pass through NativePath before they reach the
 * system. Failures come back as false, -1, an empty string or a TFile built from -1, with the
 * reason in errno, which LastErrorCode returns, or as text in AError where a function takes it.
 * CopyFile and TFile::Write share WriteAll, so both handle interrupted and partial writes alike.
 */
#include "../platform.h"
#include "posix_util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace posix {

std::string NativePath(const std::string& APath) {
    static constexpr std::string_view LongPrefix = "\\\\?\\";
    if (std::string_view(APath).starts_with(LongPrefix))
        return APath.substr(LongPrefix.size());
    return APath;
}

} // namespace posix

using posix::NativePath;

int LastErrorCode() {
    return errno;
}

std::string SystemErrorMessage(int ACode) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(ACode, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

// A link is followed, so one whose target is gone counts as missing; a folder gives false too.
bool FileExists(const std::string& APath) {
    struct stat st {};
    return ::stat(NativePath(APath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& APath) {
    return ::unlink(NativePath(APath).c_str()) == 0;
}

bool MoveFile(const std::string& AFrom, const std::string& ATo) {
    const std::string from = NativePath(AFrom), to = NativePath(ATo);
    // link + unlink refuses an existing target, as MoveFileW does, with no window for a race.
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0;
    // Other link failures, such as a file system without hard links, go on to rename. That call
    // would silently replace a target, hence the stat first.
    if (errno == EEXIST)
        return false;
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0) {
        // The successful stat sets no error of its own, so LastErrorCode would still give link's.
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice.
struct TFd {
    int Fd = -1;
    explicit TFd(int AFd) : Fd(AFd) {}
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

// A write may take only part of the data: if 60 of 100 bytes go out, the next round sends 40 from
// offset 60.
bool WriteAll(int AFd, const char* AData, size_t ASize) {
    while (ASize > 0) {
        const ssize_t n = ::write(AFd, AData, ASize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        AData += n;
        ASize -= size_t(n);
    }
    return true;
}

} // namespace

bool CopyFile(const std::string& AFrom, const std::string& ATo) {
    TFd in(::open(NativePath(AFrom).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Fd < 0)
        return false;
    // Truncated only once known to be another file: copying a file onto itself must not empty it.
    TFd out(::open(NativePath(ATo).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (out.Fd < 0)
        return false;
    struct stat inStat {};
    struct stat outStat {};
    if (::fstat(in.Fd, &inStat) != 0 || ::fstat(out.Fd, &outStat) != 0)
        return false;
    // Device and inode identify a file whatever its path, so hard links and symbolic links to the
    // source are caught too.
    if (inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino) {
        errno = EINVAL;
        return false;
    }
    if (::ftruncate(out.Fd, 0) != 0)
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.Fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out.Fd, buffer, size_t(n)))
            return false;
    }
}

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string result = dir && *dir ? dir : "/tmp";
    // "/var/tmp//" becomes "/var/tmp", while "/" alone stays.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string CreateUniqueTempFile(const std::string& AFolder, std::string* AError) {
    std::string pattern = NativePath(AFolder) + "/tmpXXXXXX";
    // Replaces the six X in place, so pattern then holds the real path. The empty file stays on
    // disk for the caller.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // O_EXCL: never an existing file
    if (fd < 0) {
        if (AError)
            *AError = SystemErrorMessage(errno);
        return {};
    }
    ::close(fd);
    return pattern;
}

std::string OwnExecutablePath() {
    char buffer[PATH_MAX + 1] = {};
    // readlink adds no terminating NUL; the length comes from n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

char PathDelimiter() {
    return '/';
}

} // namespace platform

namespace platform {

// May return fewer bytes than asked; 0 means end of file, -1 an error.
int64_t TFile::Read(void* AData, int64_t ASize) {
    for (;;) {
        const ssize_t n = ::read(int(FHandle), AData, size_t(ASize));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool TFile::Write(const void* AData, int64_t ASize) {
    return WriteAll(int(FHandle), static_cast<const char*>(AData), size_t(ASize));
}

bool TFile::Seek(int64_t APosition) {
    return ::lseek(int(FHandle), off_t(APosition), SEEK_SET) == off_t(APosition);
}

// ftruncate leaves the position alone, so Seek moves it to the new end, where the next write
// belongs.
bool TFile::Truncate(int64_t ASize) {
    return ::ftruncate(int(FHandle), off_t(ASize)) == 0 && Seek(ASize);
}

int64_t TFile::Size() const {
    struct stat st {};
    return ::fstat(int(FHandle), &st) == 0 ? int64_t(st.st_size) : -1;
}

void TFile::Close() noexcept {
    if (FHandle != NoHandle)
        ::close(int(FHandle));
    // Makes a second Close do nothing, instead of closing a number that may since belong to
    // another file.
    FHandle = NoHandle;
}

TFile CreateNewFileDenyWrite(const std::string& APath, std::string* AError) {
    const int fd = ::open(NativePath(APath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && AError)
        *AError = SystemErrorMessage(errno);
    return TFile(fd);
}

TFile OpenFileDenyWrite(const std::string& APath, std::string* AError) {
    const int fd = ::open(NativePath(APath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && AError)
        *AError = SystemErrorMessage(errno);
    return TFile(fd);
}

TFile OpenFileForWritingDenyWrite(const std::string& APath, std::string* AError) {
    // O_NOFOLLOW: a link put in the file's place fails (ELOOP) instead of being written through.
    int fd = ::open(NativePath(APath).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // Checks the opened descriptor, not the path, so the file tested is the one written to.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        // Set after close, which may change errno itself.
        errno = EINVAL;
    }
    if (fd < 0 && AError)
        *AError = SystemErrorMessage(errno);
    return TFile(fd);
}

} // namespace platform
