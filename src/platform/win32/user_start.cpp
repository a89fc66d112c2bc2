#include "win32_util.h"
#include "../platform.h"
#include "../shared/web_address.h"

#include <shellapi.h>
// The shell's automation method of that name, not the call.
#undef ShellExecute
#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace platform {

using win32::THandle;

namespace {

// Releases a COM interface when it goes.
template <class T> class TComPtr {
public:
    TComPtr() = default;
    ~TComPtr() {
        if (FPtr)
            FPtr->Release();
    }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;

    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    T** Out() { return &FPtr; }
    void** OutVoid() { return reinterpret_cast<void**>(&FPtr); }

private:
    T* FPtr = nullptr;
};

// A VARIANT cleared when it goes.
class TVariant {
public:
    TVariant() { ::VariantInit(&FValue); }
    explicit TVariant(int32_t AValue) : TVariant() {
        FValue.vt = VT_I4;
        FValue.lVal = AValue;
    }
    explicit TVariant(const std::wstring& AText) : TVariant() {
        FValue.bstrVal = ::SysAllocStringLen(AText.data(), UINT(AText.size()));
        if (FValue.bstrVal)
            FValue.vt = VT_BSTR;
    }
    ~TVariant() { ::VariantClear(&FValue); }
    TVariant(const TVariant&) = delete;
    TVariant& operator=(const TVariant&) = delete;

    VARIANT* Get() { return &FValue; }
    bool IsEmpty() const { return FValue.vt == VT_EMPTY; }

private:
    VARIANT FValue;
};

// COM on the calling thread for one call. A thread that already has an apartment keeps it: the window
// thread's (S_FALSE, balanced here) or a multithreaded one (RPC_E_CHANGED_MODE, usable as it is).
class TComApartment {
public:
    TComApartment() : FResult(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~TComApartment() {
        if (SUCCEEDED(FResult))
            ::CoUninitialize();
    }
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

    HRESULT Result() const { return SUCCEEDED(FResult) || FResult == RPC_E_CHANGED_MODE ? S_OK : FResult; }

private:
    HRESULT FResult;
};

void SetError(std::string* AError, const std::string& AText) {
    if (AError)
        *AError = AText;
}

// The system's text for a COM result where it has one, and the code itself.
std::string HResultText(HRESULT AResult) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(AResult));
    const std::string text = SystemErrorMessage(int(AResult));
    return text.starts_with("Unknown error") ? "error " + std::string(code) : text + " (" + code + ")";
}

TUserStart NotThroughTheShell(std::string* AError, const char* AStep, const std::string& AWhy) {
    SetError(AError,
             std::string("the desktop shell could not start it for the user: ") + AStep + ": " + AWhy);
    return TUserStart::NotAsUser;
}

// The desktop shell's own process (Explorer, with the desktop user's rights, not this process's elevated
// ones) runs AFile in ADirectory: its desktop view's automation object, IShellDispatch2::ShellExecute.
// Nothing is started by this process itself; every failure is NotAsUser. Not a token taken from the
// shell either: when the shell has been ended, the case that matters, there is none to take, and while it
// runs the shell starts the program with its own environment and folder, where a start of ours with its
// token would still hand the program our environment, handles and job.
TUserStart ShellExecuteThroughDesktop(const std::wstring& AFile, const std::wstring& ADirectory,
                                      std::string* AError) {
    const TComApartment com;
    if (FAILED(com.Result()))
        return NotThroughTheShell(AError, "COM", HResultText(com.Result()));
    // Only the running shell's server: an in-process server would run the shell's code in this process.
    TComPtr<IShellWindows> windows;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                    windows.OutVoid());
    if (FAILED(hr) || !windows)
        return NotThroughTheShell(AError, "shell windows", HResultText(hr));
    TVariant location(CSIDL_DESKTOP), root;
    long desktopWindow = 0;
    TComPtr<IDispatch> desktop;
    hr = windows->FindWindowSW(location.Get(), root.Get(), SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                               desktop.Out());
    if (hr != S_OK || !desktop)
        return NotThroughTheShell(AError, "desktop window", FAILED(hr) ? HResultText(hr) : "none");
    TComPtr<IServiceProvider> services;
    hr = desktop->QueryInterface(IID_IServiceProvider, services.OutVoid());
    TComPtr<IShellBrowser> browser;
    if (SUCCEEDED(hr) && services)
        hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.OutVoid());
    if (FAILED(hr) || !browser)
        return NotThroughTheShell(AError, "desktop browser", HResultText(hr));
    TComPtr<IShellView> view;
    hr = browser->QueryActiveShellView(view.Out());
    if (FAILED(hr) || !view)
        return NotThroughTheShell(AError, "desktop view", HResultText(hr));
    TComPtr<IDispatch> background;
    hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.OutVoid());
    TComPtr<IShellFolderViewDual> folderView;
    if (SUCCEEDED(hr) && background)
        hr = background->QueryInterface(IID_IShellFolderViewDual, folderView.OutVoid());
    if (FAILED(hr) || !folderView)
        return NotThroughTheShell(AError, "desktop view object", HResultText(hr));
    TComPtr<IDispatch> application;
    hr = folderView->get_Application(application.Out());
    TComPtr<IShellDispatch2> shell;
    if (SUCCEEDED(hr) && application)
        hr = application->QueryInterface(IID_IShellDispatch2, shell.OutVoid());
    if (FAILED(hr) || !shell)
        return NotThroughTheShell(AError, "shell application", HResultText(hr));

    TVariant file(AFile), arguments(std::wstring{}), directory(ADirectory), operation(std::wstring(L"open")),
        show(SW_SHOWNORMAL);
    if (file.IsEmpty() || arguments.IsEmpty() || directory.IsEmpty() || operation.IsEmpty())
        return NotThroughTheShell(AError, "shell execute", HResultText(E_OUTOFMEMORY));
    hr = shell->ShellExecute(file.Get()->bstrVal, *arguments.Get(), *directory.Get(), *operation.Get(),
                             *show.Get());
    if (FAILED(hr))
        return NotThroughTheShell(AError, "shell execute", HResultText(hr));
    return TUserStart::Started;
}

// A hung desktop shell must not hang us: COM gives its calls no time limit.
constexpr DWORD ShellAnswerMs = 10000;

// ShellExecuteThroughDesktop on a thread of its own (an apartment of its own too), waited for at most
// ShellAnswerMs. A shell that has not answered by then may still start it: that is Failed, not NotAsUser,
// so that the caller does not start it a second time.
TUserStart ShellExecuteThroughDesktopBounded(const std::wstring& AFile, const std::wstring& ADirectory,
                                             std::string* AError) {
    struct TCall {
        std::wstring File, Directory;
        std::string Error;
        TUserStart Result = TUserStart::Failed;
    };
    auto* call = new TCall{AFile, ADirectory};
    const auto run = [](void* AData) -> DWORD {
        auto* data = static_cast<TCall*>(AData);
        data->Result = ShellExecuteThroughDesktop(data->File, data->Directory, &data->Error);
        return 0;
    };
    const THandle thread(::CreateThread(nullptr, 0, run, call, 0, nullptr));
    if (!thread) {
        delete call;
        return NotThroughTheShell(AError, "thread", SystemErrorMessage(int(::GetLastError())));
    }
    if (::WaitForSingleObject(thread.Get(), ShellAnswerMs) != WAIT_OBJECT_0) {
        // The call and its thread are left to finish on their own, the data with them.
        SetError(AError, "the desktop shell did not answer within " + std::to_string(ShellAnswerMs / 1000) +
                             " seconds");
        return TUserStart::Failed;
    }
    const TUserStart result = call->Result;
    SetError(AError, call->Error);
    delete call;
    return result;
}

// The full path of AProgram and its folder; false for a name that cannot be a program's path.
bool ProgramAndFolder(const std::string& AProgram, std::wstring& AFullPath, std::wstring& AFolder) {
    const std::wstring program = win32::WidePath(AProgram);
    if (program.empty() || program.find(L'"') != std::wstring::npos)
        return false;
    wchar_t* name = nullptr;
    const DWORD size = ::GetFullPathNameW(program.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    AFullPath.assign(size, L'\0');
    const DWORD length = ::GetFullPathNameW(program.c_str(), size, AFullPath.data(), &name);
    if (length == 0 || length >= size || !name || name == AFullPath.data())
        return false;
    AFullPath.resize(length);
    AFolder.assign(AFullPath.data(), size_t(name - AFullPath.data()));
    // A folder keeps its separator only at the root ("C:\").
    if (AFolder.size() > 1 && AFolder.back() == L'\\' && AFolder[AFolder.size() - 2] != L':')
        AFolder.pop_back();
    return true;
}

} // namespace

namespace {

// -1: ask the system; 0 or 1: the tests' answer.
std::atomic<int> GTreatAsElevated{-1};
std::atomic<int> GRoadNeedsElevation{-1};

} // namespace

void SetTreatAsElevated(std::optional<bool> AElevated) {
    GTreatAsElevated = AElevated ? int(*AElevated) : -1;
}

bool IsProcessElevated() {
    if (const int forced = GTreatAsElevated; forced >= 0)
        return forced == 1;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const THandle owned(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

void SetRoadNeedsElevation(std::optional<bool> ANeeds) {
    GRoadNeedsElevation = ANeeds ? int(*ANeeds) : -1;
}

bool RoadNeedsElevation() {
    return GRoadNeedsElevation != 0;
}

TUserStart StartAsDesktopUser(const std::string& AProgram, std::string* AError) {
    std::wstring program, folder;
    if (!ProgramAndFolder(AProgram, program, folder)) {
        SetError(AError, SystemErrorMessage(ERROR_INVALID_NAME));
        return TUserStart::Failed;
    }
    // The shell would open any file with its handler; only a program is started.
    if (!IsStartableProgram(win32::Narrow(program))) {
        SetError(AError, SystemErrorMessage(ERROR_BAD_EXE_FORMAT));
        return TUserStart::Failed;
    }
    if (IsProcessElevated())
        return ShellExecuteThroughDesktopBounded(program, folder, AError);
    // The program by its full path (no search), in its own folder, without arguments.
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &info)) {
        SetError(AError, SystemErrorMessage(int(::GetLastError())));
        return TUserStart::Failed;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return TUserStart::Started;
}

TUserStart ShellOpenAsUser(const std::string& AUrl, std::string* AError) {
    const std::wstring url = win32::Widen(AUrl);
    if (!shared::IsWebAddress(AUrl) || url.empty()) {
        SetError(AError, "only well-formed http and https addresses are opened");
        return TUserStart::Failed;
    }
    if (IsProcessElevated())
        return ShellExecuteThroughDesktopBounded(url, std::wstring(), AError);
    // Some URL handlers are COM objects; the shell wants an apartment on the calling thread.
    const TComApartment com;
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        SetError(AError, SystemErrorMessage(int(::GetLastError())));
        return TUserStart::Failed;
    }
    return TUserStart::Started;
}

} // namespace platform
