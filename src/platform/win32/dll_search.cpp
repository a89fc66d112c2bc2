// Where the program's DLLs may come from: System32 only. The program runs elevated from wherever the user
// saved it (a Downloads folder), and the loader looks beside the executable first for every imported DLL
// that is not a known DLL (version, winhttp, wintrust, crypt32, uxtheme, dwmapi...): a same-user process
// that drops one there runs code elevated.
//
// The executable's static imports of system DLLs are delay-loaded (delay_load.cmake), and its entry point
// limits the search to System32 before the C runtime starts: a delay-loaded DLL is loaded at its first
// call, and Qt's own LoadLibrary calls by name come later still. Known DLLs are delay-loaded too, all but
// kernel32 and the C runtime: Windows takes them from System32 anyway, but their own imports are resolved
// with the search of the moment (under Wine, user32 imports version.dll and found it beside the program). The load configuration's dependent load
// flags would do the first part in the loader, but Debian's GNU ld (2.40) does not fill the Load Config
// directory from a `_load_config_used`, and Wine (8.0) ignores the flags when the directory is patched in.
//
// Linked into the executable itself (src/app/CMakeLists.txt), never taken from a library.
#include <windows.h>

extern "C" {
// mingw-w64's entries (crtexe.c): the GUI and the console flavour of the runtime's start.
int WinMainCRTStartup();
int mainCRTStartup();
}

namespace {

// Only kernel32 here: the runtime is not initialised yet. Every supported Windows has the call; where it
// fails, the delay-loaded DLLs would be searched beside the executable, so the program does not start.
void RestrictDllSearch() {
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        ExitProcess(ERROR_DLL_INIT_FAILED);
    SetDllDirectoryW(L"");
}

} // namespace

// The executable's entry (-Wl,--entry=...): the GUI program takes the first, console fixtures the second.
extern "C" int TessalyWinMainCRTStartup() {
    RestrictDllSearch();
    return WinMainCRTStartup();
}

extern "C" int TessalyMainCRTStartup() {
    RestrictDllSearch();
    return mainCRTStartup();
}
