#include "win32_util.h"
#include "../platform.h"

#include <shellapi.h>
#include <userenv.h>

#include <cwchar>

namespace platform {

using win32::THandle;

namespace {

// The setup's environment block: the machine's own variables only (CreateEnvironmentBlock without a
// user token leaves out every user's part, and ours, which the same user controls), with TMP and TEMP
// pointing at AFolder. Empty when the system cannot build it, with the error set.
std::wstring SetupEnvironment(const std::wstring& AFolder) {
    void* machine = nullptr;
    if (!::CreateEnvironmentBlock(&machine, nullptr, FALSE))
        return {};
    std::wstring block;
    for (const wchar_t* entry = static_cast<const wchar_t*>(machine); *entry; entry += wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"TMP=", 4) == 0 || _wcsnicmp(entry, L"TEMP=", 5) == 0)
            continue;
        block.append(entry).push_back(L'\0');
    }
    ::DestroyEnvironmentBlock(machine);
    for (const wchar_t* name : {L"TMP=", L"TEMP="})
        block.append(name).append(AFolder).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// CreateProcessW as the installer uses it: no application name (the program is the command line's
// first argument), no inherited handles, this process's environment and folder, or AFolder as the
// working folder and the temporary folder in the setup's environment.
bool StartProcess(const std::string& ACommandLine, THandle& AProcess, std::string* AError,
                  const std::string& AFolder = {}) {
    std::wstring line = win32::Widen(ACommandLine); // CreateProcessW may write into the buffer
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const std::wstring folder = win32::Widen(AFolder);
    std::wstring environment = folder.empty() ? std::wstring() : SetupEnvironment(folder);
    const DWORD flags = folder.empty() ? 0 : DWORD(CREATE_UNICODE_ENVIRONMENT);
    // Without its own environment the setup would get ours: it does not start.
    if (line.empty() || (!AFolder.empty() && (folder.empty() || environment.empty())) ||
        !::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags,
                          folder.empty() ? nullptr : environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        DWORD error = line.empty() || (!AFolder.empty() && folder.empty()) ? DWORD(ERROR_INVALID_PARAMETER)
                                                                           : ::GetLastError();
        if (error == ERROR_SUCCESS)
            error = ERROR_INVALID_PARAMETER;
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

namespace {

bool WaitForExit(const THandle& AProcess, uint32_t* AExitCode, std::string* AError) {
    DWORD code = 0;
    if (::WaitForSingleObject(AProcess.Get(), INFINITE) == WAIT_FAILED ||
        !::GetExitCodeProcess(AProcess.Get(), &code)) {
        const DWORD error = ::GetLastError();
        if (AError)
            *AError = SystemErrorMessage(int(error));
        return false;
    }
    if (AExitCode)
        *AExitCode = code;
    return true;
}

} // namespace

bool RunAndWait(const std::string& ACommandLine, uint32_t* AExitCode, std::string* AError) {
    THandle process;
    return StartProcess(ACommandLine, process, AError) && WaitForExit(process, AExitCode, AError);
}

bool RunAndWaitIn(const std::string& ACommandLine, const std::string& AFolder, uint32_t* AExitCode,
                  std::string* AError) {
    THandle process;
    return StartProcess(ACommandLine, process, AError, AFolder) && WaitForExit(process, AExitCode, AError);
}

std::vector<std::string> EnvironmentStrings() {
    std::vector<std::string> result;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
            result.push_back(win32::Narrow(entry));
        ::FreeEnvironmentStringsW(strings);
    }
    return result;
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
