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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The program name follows simpler rules than the other arguments: quotes only group, backslashes stay.
size_t ParseProgramName(std::string_view s, std::string& AOut)
{
    size_t i = 0;
    if (i < s.size() && s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"')
            AOut += s[i++];
        if (i < s.size())
            ++i;
    }
    while (i < s.size() && !IsBlank(s[i]))
        AOut += s[i++];
    return i;
}

bool SpawnCommandLine(const std::string& ACommandLine, pid_t& APid, std::string* AError)
{
    std::vector<std::string> args = SplitCommandLine(ACommandLine);
    if (args.empty() || args.front().empty()) {
        if (AError)
            *AError = SystemErrorMessage(ENOENT);
        return false;
    }
    args.front() = posix::NativePath(args.front());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&APid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (AError)
            *AError = SystemErrorMessage(rc);
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view s)
{
    std::vector<std::string> result;
    std::string current;
    size_t i = ParseProgramName(s, current);
    result.push_back(current);

    for (;;) {
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        if (i >= s.size())
            break;
        current.clear();
        bool quoted = false;
        while (i < s.size() && (quoted || !IsBlank(s[i]))) {
            size_t backslashes = 0;
            while (i < s.size() && s[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < s.size() && s[i] == '"') {
                current.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    current += '"';
                    ++i;
                } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    current += '"'; // "" inside a quoted run
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                current.append(backslashes, '\\');
                if (i < s.size() && (quoted || !IsBlank(s[i])))
                    current += s[i++];
            }
        }
        result.push_back(current);
    }
    return result;
}

bool RunAndWait(const std::string& ACommandLine, uint32_t* AExitCode, std::string* AError)
{
    pid_t pid = 0;
    if (!SpawnCommandLine(ACommandLine, pid, AError))
        return false;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, 0);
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

bool RunDetached(const std::string& ACommandLine, std::string* AError)
{
    pid_t pid = 0;
    if (!SpawnCommandLine(ACommandLine, pid, AError))
        return false;
    // Reap the child when it ends so that it does not linger as a zombie while we live.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool MakeExecutable(const std::string& APath)
{
    const std::string path = posix::NativePath(APath);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::chmod(path.c_str(), st.st_mode | S_IXUSR) == 0;
}

void TerminateCurrentProcess(uint32_t AExitCode) { ::_exit(int(AExitCode & 0xFF)); }

bool IsRunningInLibrary()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&IsRunningInLibrary), &info) == 0 || !info.dli_fname)
        return false;
    char resolved[4096] = {};
    if (!::realpath(info.dli_fname, resolved))
        return false;
    return OwnExecutablePath() != resolved;
}

} // namespace platform
