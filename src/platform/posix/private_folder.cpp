#include "../platform.h"
#include "posix_util.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view FolderPrefix = "tessaly-setup-";

// Removes everything below the open folder AFolder (which it closes), then nothing else: entries are
// opened relative to their parent and never through a link, so a link planted inside cannot send the
// deletion elsewhere.
bool EmptyFolderAt(int AFolder) {
    DIR* dir = ::fdopendir(AFolder);
    if (!dir) {
        ::close(AFolder);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !EmptyFolderAt(sub) || ::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

// Deletes the folder named AName inside the open folder AParent.
bool DeleteFolderAt(int AParent, const char* AName) {
    const int folder = ::openat(AParent, AName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT;
    const bool emptied = EmptyFolderAt(folder);
    return ::unlinkat(AParent, AName, AT_REMOVEDIR) == 0 && emptied;
}

// A link on the way is refused unless root owns it: only such a link is out of other users' reach.
bool PathHasForeignLink(const std::string& APath, std::string* AError) {
    std::string prefix;
    size_t start = 0;
    while (start < APath.size()) {
        size_t end = APath.find('/', start + 1);
        if (end == std::string::npos)
            end = APath.size();
        prefix = APath.substr(0, end);
        struct stat st {};
        if (!prefix.empty() && ::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != 0) {
            if (AError)
                *AError = "The temporary folder's path runs through a link: " + prefix;
            return true;
        }
        start = end;
    }
    return false;
}

// The process id in a folder name of ours ("tessaly-setup-<pid>-XXXXXX"); 0 when it is not one.
pid_t OwnerOf(std::string_view AName) {
    if (!AName.starts_with(FolderPrefix))
        return 0;
    AName.remove_prefix(FolderPrefix.size());
    const size_t dash = AName.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9)
        return 0;
    pid_t pid = 0;
    for (const char c : AName.substr(0, dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool ProcessIsGone(pid_t APid) {
    return ::kill(APid, 0) != 0 && errno == ESRCH;
}

} // namespace

std::string CreatePrivateFolder(std::string* AError) {
    const std::string parent = TempFolder();
    if (PathHasForeignLink(parent, AError))
        return {};
    std::string pattern = parent + "/" + std::string(FolderPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp makes a new folder with mode 0700, never an existing one.
    if (!::mkdtemp(pattern.data())) {
        if (AError)
            *AError = SystemErrorMessage(errno);
        return {};
    }
    return pattern;
}

bool DeletePrivateFolder(const std::string& AFolder) {
    const std::string path = posix::NativePath(AFolder);
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash + 1 == path.size())
        return false;
    const std::string parentPath = slash == 0 ? "/" : path.substr(0, slash);
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT;
    const bool ok = DeleteFolderAt(parent, path.c_str() + slash + 1);
    ::close(parent);
    return ok;
}

int RemoveStalePrivateFolders() {
    const int parent = ::open(TempFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return 0;
    DIR* dir = ::fdopendir(::dup(parent));
    int removed = 0;
    while (dir) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const pid_t pid = OwnerOf(entry->d_name);
        if (pid <= 0 || pid == ::getpid() || !ProcessIsGone(pid))
            continue;
        // Only a real folder of this user: another user's look-alike is not ours to delete.
        struct stat st {};
        if (::fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (DeleteFolderAt(parent, entry->d_name))
            ++removed;
    }
    if (dir)
        ::closedir(dir);
    ::close(parent);
    return removed;
}

int64_t FreeDiskSpace(const std::string& APath) {
    struct statvfs st {};
    if (::statvfs(posix::NativePath(APath).c_str(), &st) != 0)
        return -1;
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

} // namespace platform
