/*
 * Starts programs and opens web addresses with the desktop user's rights, refusing when this
 * process counts as elevated. StartAsDesktopUser and ShellOpenAsUser ask IsProcessElevated before
 * they spawn; StartDirectly does not ask, and its child keeps the rights of this process. A
 * started child goes to posix::ReapWhenEnded, so callers do not wait for it to end.
 */
#include "../platform.h"
#include "../shared/web_address.h"
#include "posix_util.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// -1: ask the system; 0 or 1: the tests' answer.
std::atomic<int> GTreatAsElevated{-1};

const char* const NotAsUserReason =
    "this process runs as root, and Linux has no desktop shell that starts things with the user's rights";

// posix_spawn, not posix_spawnp: a program path is never looked up in PATH. AFolder empty keeps ours.
bool SpawnProgram(const std::string& AProgram, const std::string& AFolder, std::string* AError) {
    posix_spawn_file_actions_t actions;
    // These calls return their error code instead of setting errno; rc keeps the first failure and
    // the later steps are skipped.
    int rc = ::posix_spawn_file_actions_init(&actions);
    if (rc == 0 && !AFolder.empty())
        rc = ::posix_spawn_file_actions_addchdir_np(&actions, AFolder.c_str());
    pid_t pid = 0;
    if (rc == 0) {
        std::string program = AProgram;
        char* argv[] = {program.data(), nullptr};
        rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (AError)
            *AError = SystemErrorMessage(rc);
        return false;
    }
    posix::ReapWhenEnded(pid);
    return true;
}

void SetError(std::string* AError, const std::string& AText) {
    if (AError)
        *AError = AText;
}

} // namespace

void SetTreatAsElevated(std::optional<bool> AElevated) {
    GTreatAsElevated = AElevated ? int(*AElevated) : -1;
}

bool IsProcessElevated() {
    // Read once, so both tests see the same value even if another thread changes it. The effective
    // user id decides otherwise.
    const int forced = GTreatAsElevated;
    return forced >= 0 ? forced == 1 : ::geteuid() == 0;
}

TUserStart StartAsDesktopUser(const std::string& AProgram, std::string* AError) {
    if (IsProcessElevated()) {
        SetError(AError, NotAsUserReason);
        return TUserStart::NotAsUser;
    }
    std::error_code error;
    // The child changes to the program's folder before it is executed, so a relative "bin/app"
    // would be looked up as bin/bin/app.
    const std::filesystem::path program = std::filesystem::absolute(posix::NativePath(AProgram), error);
    if (error || AProgram.empty()) {
        SetError(AError, SystemErrorMessage(ENOENT));
        return TUserStart::Failed;
    }
    return SpawnProgram(program.string(), program.parent_path().string(), AError) ? TUserStart::Started
                                                                                  : TUserStart::Failed;
}

bool StartDirectly(const std::string& AProgram, std::string* AError) {
    if (AProgram.empty()) {
        SetError(AError, SystemErrorMessage(ENOENT));
        return false;
    }
    // No folder change here, so a relative path still resolves from the current folder.
    return SpawnProgram(posix::NativePath(AProgram), {}, AError);
}

TUserStart ShellOpenAsUser(const std::string& AUrl, std::string* AError) {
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
    // xdg-open is found through PATH, and the address is passed as one argument without a shell.
    // Started means that xdg-open was launched, not that a page opened.
    if (!posix::Spawn({"xdg-open", AUrl}, pid, AError))
        return TUserStart::Failed;
    posix::ReapWhenEnded(pid);
    return TUserStart::Started;
}

} // namespace platform
