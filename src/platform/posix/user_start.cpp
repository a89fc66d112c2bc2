/*
 * Starts programs and opens web addresses for the desktop user, also when this process runs as
 * root. Without elevation, or as root with no pkexec or sudo user recorded, a program is spawned
 * directly with the process's own rights. Otherwise the user's ids, groups and environment are
 * collected before a fork, and the child sheds root before it executes the program. Web addresses
 * go to xdg-open only when the process is not elevated. Two atomic overrides let tests decide the
 * elevation answers.
 */
#include "../platform.h"
#include "../shared/web_address.h"
#include "posix_util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// -1: ask the system; 0 or 1: the tests' answer.
std::atomic<int> GTreatAsElevated{-1};
std::atomic<int> GRoadNeedsElevation{-1};

const char* const NotAsUserReason =
    "this process runs as root, and Linux has no desktop shell that starts things with the user's rights";

void SetError(std::string* AError, const std::string& AText) {
    if (AError)
        *AError = AText;
}

// The user who started this root process through sudo or pkexec; nullopt for root alone (a root
// session, CI), where root is the desktop user.
std::optional<uid_t> InvokingUser() {
    // An unset, empty or unusable PKEXEC_UID moves on to SUDO_UID instead of ending the search.
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long uid = std::strtoul(value, &end, 10);
        // Overflow or trailing text rejects the value: "1000" gives 1000, while "1000x" leaves end
        // at the x. Zero is root itself, and UINT_MAX would become uid_t(-1), which the id calls
        // reserve for "no id".
        if (errno == 0 && *end == '\0' && uid > 0 && uid < UINT_MAX)
            return uid_t(uid);
    }
    return std::nullopt;
}

// What the child needs to become the user, gathered before fork (the child may only make
// async-signal-safe calls).
struct TUserIdentity {
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::vector<gid_t> Groups;
    std::vector<std::string> Environment; // ours, HOME USER LOGNAME the user's
};

bool IdentityOf(uid_t AUid, TUserIdentity& AIdentity, std::string* AError) {
    // The strings in entry point into this buffer, so it must live until the last use of pw_name
    // and pw_dir below.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(AUid, &entry, buffer.data(), buffer.size(), &found);
    // A user that does not exist gives rc 0 with found null, so an error text is added only when
    // rc holds a code.
    if (rc != 0 || !found) {
        SetError(AError, "user " + std::to_string(AUid) + " is unknown" +
                             (rc ? ": " + SystemErrorMessage(rc) : std::string()));
        return false;
    }
    AIdentity.Uid = AUid;
    AIdentity.Gid = entry.pw_gid;
    // Room for 64 groups at first. For a user in 80 groups the call returns a negative value and
    // sets count to 80, and the second call gets a list of that size.
    int count = 64;
    AIdentity.Groups.resize(size_t(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, AIdentity.Groups.data(), &count) < 0) {
        AIdentity.Groups.resize(size_t(count));
        ::getgrouplist(entry.pw_name, entry.pw_gid, AIdentity.Groups.data(), &count);
    }
    // Cuts the list to the groups really filled in. With 3 groups, the other 61 entries would
    // still be 0, and setgroups would give the child root's group.
    AIdentity.Groups.resize(size_t(std::max(count, 0)));
    // The three variables are left out here and added from the password entry below, so the
    // program sees the user's home and no name appears twice.
    for (char** line = environ; line && *line; ++line) {
        const std::string_view text = *line;
        if (!text.starts_with("HOME=") && !text.starts_with("USER=") && !text.starts_with("LOGNAME="))
            AIdentity.Environment.emplace_back(text);
    }
    AIdentity.Environment.push_back(std::string("HOME=") + entry.pw_dir);
    AIdentity.Environment.push_back(std::string("USER=") + entry.pw_name);
    AIdentity.Environment.push_back(std::string("LOGNAME=") + entry.pw_name);
    return true;
}

// Starts AProgram in AFolder as the user AIdentity names, never as root: the child takes the user's
// groups and ids before it runs anything. Any failure of the child's is reported and nothing runs.
bool SpawnAsUser(const std::string& AProgram, const std::string& AFolder, const TUserIdentity& AIdentity,
                 std::string* AError) {
    // envp points into the strings of this copy, so it must stay unchanged until execve. All of it
    // is built before the fork because the child must not allocate memory.
    std::vector<std::string> environment = AIdentity.Environment;
    std::vector<char*> envp;
    for (auto& line : environment)
        envp.push_back(line.data());
    envp.push_back(nullptr);
    std::string program = AProgram;
    char* argv[] = {program.data(), nullptr};
    int report[2];
    // Close-on-exec makes the pipe tell success from failure: a successful execve closes the
    // child's write end without a byte sent, and a failure sends two ints.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        SetError(AError, SystemErrorMessage(errno));
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        SetError(AError, SystemErrorMessage(error));
        return false;
    }
    if (pid == 0) {
        int step = 0;
        // Groups and gid change first, since after setuid the process no longer has the right to
        // change them. The folder is entered last, with the user's rights. Each success raises
        // step, so it ends as the index of the call that failed: 2 for setuid, 5 for execve.
        if (::setgroups(AIdentity.Groups.size(), AIdentity.Groups.data()) == 0 && ++step &&
            ::setgid(AIdentity.Gid) == 0 && ++step && ::setuid(AIdentity.Uid) == 0 && ++step &&
            // Root's rights must be gone for good.
            ::setuid(0) != 0 && ++step && ::chdir(AFolder.c_str()) == 0 && ++step)
            ::execve(program.c_str(), argv, envp.data());
        // Two ints are far below PIPE_BUF, so the parent gets them in one piece.
        const int error[2] = {step, errno};
        [[maybe_unused]] const ssize_t written = ::write(report[1], error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error[2] = {0, 0};
    ssize_t got;
    do {
        // Blocks until the child reports or executes the program. The parent's own write end has
        // to be closed by now, or the end of the pipe would never be seen.
        got = ::read(report[0], error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        int status = 0;
        // A child that reported goes straight to _exit, so this wait is short and leaves no
        // zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        static const char* const Steps[] = {"set its groups",        "set its group",    "set its user",
                                            "give up root for good", "enter its folder", "run it"};
        const int step = error[0] >= 0 && error[0] < 6 ? error[0] : 5;
        SetError(AError, "could not " + std::string(Steps[step]) + " as user " +
                             std::to_string(AIdentity.Uid) + ": " + SystemErrorMessage(error[1]));
        return false;
    }
    posix::ReapWhenEnded(pid);
    return true;
}

// posix_spawn, not posix_spawnp: a program path is never looked up in PATH.
bool SpawnProgram(const std::string& AProgram, const std::string& AFolder, std::string* AError) {
    posix_spawn_file_actions_t actions;
    // The posix_spawn family returns its error code instead of setting errno, so rc carries the
    // first failure to the end.
    int rc = ::posix_spawn_file_actions_init(&actions);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addchdir_np(&actions, AFolder.c_str());
    pid_t pid = 0;
    if (rc == 0) {
        std::string program = AProgram;
        char* argv[] = {program.data(), nullptr};
        rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetError(AError, SystemErrorMessage(rc));
        return false;
    }
    posix::ReapWhenEnded(pid);
    return true;
}

} // namespace

void SetTreatAsElevated(std::optional<bool> AElevated) {
    GTreatAsElevated = AElevated ? int(*AElevated) : -1;
}

bool IsProcessElevated() {
    // Read once, so both tests below see the same value even if another thread sets it in between.
    const int forced = GTreatAsElevated;
    return forced >= 0 ? forced == 1 : ::geteuid() == 0;
}

void SetRoadNeedsElevation(std::optional<bool> ANeeds) {
    GRoadNeedsElevation = ANeeds ? int(*ANeeds) : -1;
}

bool RoadNeedsElevation() {
    // Both 0 and the unset -1 give false; the system is not asked here.
    return GRoadNeedsElevation == 1;
}

TUserStart StartAsDesktopUser(const std::string& AProgram, std::string* AError) {
    std::error_code error;
    // The child changes its folder before it executes, so a relative path would be resolved from
    // the wrong place. From /home/u, "bin/tool" becomes /home/u/bin/tool, started in /home/u/bin.
    const std::filesystem::path program = std::filesystem::absolute(posix::NativePath(AProgram), error);
    if (error || AProgram.empty()) {
        SetError(AError, SystemErrorMessage(ENOENT));
        return TUserStart::Failed;
    }
    const std::string folder = program.parent_path().string();
    const std::optional<uid_t> user = IsProcessElevated() ? InvokingUser() : std::nullopt;
    if (!user)
        return SpawnProgram(program.string(), folder, AError) ? TUserStart::Started : TUserStart::Failed;
    TUserIdentity identity;
    std::string reason;
    // A failure here does not fall back to SpawnProgram, which would run the program as root. The
    // caller gets NotAsUser and can decide.
    if (!IdentityOf(*user, identity, &reason) || !SpawnAsUser(program.string(), folder, identity, &reason)) {
        SetError(AError, "the program could not be started as the user who started this one: " + reason);
        return TUserStart::NotAsUser;
    }
    return TUserStart::Started;
}

TUserStart ShellOpenAsUser(const std::string& AUrl, std::string* AError) {
    // Checked before elevation, so a malformed address gives Failed for root too, not NotAsUser.
    if (!shared::IsWebAddress(AUrl)) {
        SetError(AError, "only well-formed http and https addresses are opened");
        return TUserStart::Failed;
    }
    // A browser started by root would run as root; nothing here can hand it to the desktop's user.
    if (IsProcessElevated()) {
        SetError(AError, NotAsUserReason);
        return TUserStart::NotAsUser;
    }
    pid_t pid = 0;
    if (!posix::Spawn({"xdg-open", AUrl}, pid, AError))
        return TUserStart::Failed;
    posix::ReapWhenEnded(pid);
    return TUserStart::Started;
}

} // namespace platform
