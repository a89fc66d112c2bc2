#include "win32_util.h"
#include "../platform.h"

#include <shellapi.h>

namespace platform {

using win32::THandle;

namespace {

// CreateProcessW as the installer uses it: no application name (the program is the command line's
// first argument), no inherited handles, no flags, this process's environment and folder.
bool StartProcess(const std::string& ACommandLine, THandle& AProcess, std::string* AError) {
    std::wstring line = win32::Widen(ACommandLine); // CreateProcessW may write into the buffer
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (line.empty() || !::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                          &startup, &info)) {
        const DWORD error = line.empty() ? DWORD(ERROR_INVALID_PARAMETER) : ::GetLastError();
        if (AError)
            *AError = SystemErrorMessage(int(error));
        ::SetLastError(error);
        return false;
    }
    ::CloseHandle(info.hThread);
    AProcess.Reset(info.hProcess);
    return true;
}

} // namespace

// The system's own splitter, so that the rules are exactly those a started program applies.
std::vector<std::string> SplitCommandLine(std::string_view ACommandLine) {
    const std::wstring line = win32::Widen(ACommandLine);
    // An empty line would give this program's own path as the program name.
    if (line.empty())
        return {std::string()};
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(line.c_str(), &count);
    if (!args)
        return {std::string()};
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back(win32::Narrow(args[i]));
    ::LocalFree(args);
    return result;
}

bool RunAndWait(const std::string& ACommandLine, uint32_t* AExitCode, std::string* AError) {
    THandle process;
    if (!StartProcess(ACommandLine, process, AError))
        return false;
    DWORD code = 0;
    if (::WaitForSingleObject(process.Get(), INFINITE) == WAIT_FAILED ||
        !::GetExitCodeProcess(process.Get(), &code)) {
        const DWORD error = ::GetLastError();
        if (AError)
            *AError = SystemErrorMessage(int(error));
        return false;
    }
    if (AExitCode)
        *AExitCode = code;
    return true;
}

bool RunDetached(const std::string& ACommandLine, std::string* AError) {
    THandle process;
    return StartProcess(ACommandLine, process, AError);
}

bool MakeExecutable(const std::string& APath) {
    // Windows starts any program file; only its presence matters.
    return FileExists(APath);
}

void TerminateCurrentProcess(uint32_t AExitCode) {
    ::TerminateProcess(::GetCurrentProcess(), AExitCode);
    ::ExitProcess(AExitCode); // only when the process could not end itself
}

bool IsRunningInLibrary() {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&IsRunningInLibrary), &module))
        return false;
    return module != ::GetModuleHandleW(nullptr);
}

} // namespace platform
