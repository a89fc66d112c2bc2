#include "../platform.h"
#include "posix_util.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Only blanks and tabs separate arguments; a line break is part of one.
bool IsArgBlank(char c) {
    return c == ' ' || c == '\t';
}

bool SpawnCommandLine(const std::string& ACommandLine, pid_t& APid, std::string* AError,
                      const std::string& AFolder = {}) {
    std::vector<std::string> args = SplitCommandLine(ACommandLine);
    if (args.empty() || args.front().empty()) {
        if (AError)
            *AError = SystemErrorMessage(ENOENT);
        return false;
    }
    args.front() = posix::NativePath(args.front());
    return posix::Spawn(args, APid, AError, posix::NativePath(AFolder));
}

bool WaitForExit(pid_t APid, uint32_t* AExitCode, std::string* AError) {
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(APid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        if (AError)
            *AError = SystemErrorMessage(errno);
        return false;
    }
    if (AExitCode)
        *AExitCode = WIFEXITED(status) ? uint32_t(WEXITSTATUS(status)) : uint32_t(128 + WTERMSIG(status));
    return true;
}

// The setup's environment: fixed, none of ours (whoever started us chose it), the temporary folder
// variables pointing at AFolder.
std::vector<std::string> SetupEnvironment(const std::string& AFolder) {
    std::vector<std::string> result = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                       "LANG=C.UTF-8"};
    for (const char* name : {"TMP=", "TEMP=", "TMPDIR="})
        result.push_back(name + AFolder);
    return result;
}

} // namespace

// CommandLineToArgvW's rules. The program name is a path: a quoted one ends at the next quote, an
// unquoted one at the next blank, and backslashes stay as they are. In the other arguments 2n
// backslashes before a quote give n and the quote opens or closes a quoted run, 2n+1 give n and a
// literal quote; of three quotes in a row counted from an opening quote the third is a literal one,
// so "" inside a quoted run gives a quote and ends the run.
std::vector<std::string> SplitCommandLine(std::string_view s) {
    std::vector<std::string> result;
    std::string program;
    size_t i = 0;
    if (i < s.size() && s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"')
            program += s[i++];
        if (i < s.size())
            ++i;
    } else {
        while (i < s.size() && !IsArgBlank(s[i]))
            program += s[i++];
    }
    result.push_back(std::move(program));

    for (;;) {
        while (i < s.size() && IsArgBlank(s[i]))
            ++i;
        if (i >= s.size())
            break;
        std::string arg;
        int quotes = 0;         // quotes counted since the run opened, modulo 3
        size_t backslashes = 0; // backslashes just before the current character
        while (i < s.size() && (quotes != 0 || !IsArgBlank(s[i]))) {
            const char c = s[i++];
            if (c == '\\') {
                arg += c;
                ++backslashes;
                continue;
            }
            if (c != '"') {
                arg += c;
                backslashes = 0;
                continue;
            }
            arg.resize(arg.size() - backslashes / 2);
            if (backslashes % 2 == 1)
                arg.back() = '"'; // the odd backslash escapes the quote
            else
                ++quotes;
            backslashes = 0;
            while (i < s.size() && s[i] == '"') {
                ++i;
                if (++quotes == 3) {
                    arg += '"';
                    quotes = 0;
                }
            }
            if (quotes == 2)
                quotes = 0;
        }
        result.push_back(std::move(arg));
    }
    return result;
}

bool RunAndWait(const std::string& ACommandLine, uint32_t* AExitCode, std::string* AError) {
    pid_t pid = 0;
    return SpawnCommandLine(ACommandLine, pid, AError) && WaitForExit(pid, AExitCode, AError);
}

bool RunAndWaitIn(const std::string& ACommandLine, const std::string& AFolder, uint32_t* AExitCode,
                  std::string* AError) {
    pid_t pid = 0;
    return SpawnCommandLine(ACommandLine, pid, AError, AFolder) && WaitForExit(pid, AExitCode, AError);
}

std::vector<std::string> EnvironmentStrings() {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry)
        result.emplace_back(*entry);
    return result;
}

bool RunDetached(const std::string& ACommandLine, std::string* AError) {
    pid_t pid = 0;
    if (!SpawnCommandLine(ACommandLine, pid, AError))
        return false;
    posix::ReapWhenEnded(pid);
    return true;
}

namespace posix {

bool Spawn(std::vector<std::string> AArgs, pid_t& APid, std::string* AError, const std::string& AFolder) {
    std::vector<char*> argv;
    for (auto& arg : AArgs)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (AFolder.empty()) {
        const int rc = ::posix_spawnp(&APid, argv[0], nullptr, nullptr, argv.data(), environ);
        if (rc != 0 && AError)
            *AError = SystemErrorMessage(rc);
        return rc == 0;
    }
    std::vector<std::string> environment = SetupEnvironment(AFolder);
    std::vector<char*> envp;
    for (auto& line : environment)
        envp.push_back(line.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    int rc = ::posix_spawn_file_actions_addchdir_np(&actions, AFolder.c_str());
    // The setup's path is a full one: nothing is looked up in a PATH.
    if (rc == 0)
        rc = ::posix_spawn(&APid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (AError)
            *AError = SystemErrorMessage(rc);
        return false;
    }
    return true;
}

void ReapWhenEnded(pid_t APid) {
    std::thread([APid] {
        int status = 0;
        while (::waitpid(APid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace posix

bool MakeExecutable(const std::string& APath) {
    const std::string path = posix::NativePath(APath);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::chmod(path.c_str(), st.st_mode | S_IXUSR) == 0;
}

void TerminateCurrentProcess(uint32_t AExitCode) {
    ::_exit(int(AExitCode & 0xFF));
}

bool IsRunningInLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&IsRunningInLibrary), &info) == 0 || !info.dli_fname)
        return false;
    char resolved[4096] = {};
    if (!::realpath(info.dli_fname, resolved))
        return false;
    return OwnExecutablePath() != resolved;
}

} // namespace platform
