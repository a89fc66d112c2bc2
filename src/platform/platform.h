#pragma once
// The one interface to the operating system. Plain C++ (no Qt); texts are UTF-8.
// win32/*.cpp and posix/*.cpp implement it; CMake picks the side.
//
// Contract: no call throws. Failures are reported by the result (false, empty, nullopt) and, where a
// caller shows them, by a system error text. Every call is thread-safe unless its comment says otherwise.
// Paths may carry the long-path prefix "\\?\"; the POSIX side strips it before use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// <windows.h> makes some of these names macros (DeleteFile -> DeleteFileW); here they are ours. A file
// that includes <windows.h> includes it before this header.
#undef DeleteFile
#undef MoveFile
#undef CopyFile

namespace platform {

// ---- Errors -------------------------------------------------------------------------------------------

// The calling thread's last system error code (GetLastError / errno).
int LastErrorCode();
// The system's text for an error code, without a trailing line break.
std::string SystemErrorMessage(int ACode);

// ---- Files --------------------------------------------------------------------------------------------

// Follows links. False for folders.
bool FileExists(const std::string& APath);
bool DeleteFile(const std::string& APath);
// Renames; fails when the target exists (MoveFileW without flags).
bool MoveFile(const std::string& AFrom, const std::string& ATo);
// Copies, replacing the target.
bool CopyFile(const std::string& AFrom, const std::string& ATo);
// The user's temporary folder, without a trailing separator.
std::string TempFolder();
// Creates a new empty file with a unique name in AFolder, exclusively (never opens an existing file).
// Returns its full path, or empty on failure with the error in AError when given.
std::string CreateUniqueTempFile(const std::string& AFolder, std::string* AError = nullptr);

// An open file, closed when the object goes. One owner at a time (not thread-safe); it may be moved.
// A failed call sets the calling thread's last error (LastErrorCode).
class TFile {
public:
    TFile() = default;
    ~TFile() { Close(); }
    TFile(TFile&& AOther) noexcept : FHandle(AOther.FHandle) { AOther.FHandle = NoHandle; }
    TFile& operator=(TFile&& AOther) noexcept {
        if (this != &AOther) {
            Close();
            FHandle = AOther.FHandle;
            AOther.FHandle = NoHandle;
        }
        return *this;
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    bool IsOpen() const { return FHandle != NoHandle; }
    // Reads up to ASize bytes at the current position: the count read (0 at the end), -1 on failure.
    int64_t Read(void* AData, int64_t ASize);
    // Writes all ASize bytes at the current position; false on failure.
    bool Write(const void* AData, int64_t ASize);
    // Moves the position to APosition bytes from the start.
    bool Seek(int64_t APosition);
    // Cuts (or extends) the file to ASize bytes and moves the position to its end; false on failure.
    bool Truncate(int64_t ASize);
    // The size in bytes, -1 on failure.
    int64_t Size() const;
    void Close() noexcept;

private:
    friend TFile CreateNewFileDenyWrite(const std::string&, std::string*);
    friend TFile OpenFileDenyWrite(const std::string&, std::string*);
    friend TFile OpenFileForWritingDenyWrite(const std::string&, std::string*);
    static constexpr intptr_t NoHandle = -1; // also Windows' INVALID_HANDLE_VALUE
    explicit TFile(intptr_t AHandle) : FHandle(AHandle) {}
    intptr_t FHandle = NoHandle; // a file descriptor (POSIX) or a HANDLE (Windows)
};
// Creates APath as a new, empty file open for writing; fails when the name is taken (by a file or a
// folder). While it is open other processes may read the file but neither write nor delete it
// (Windows; POSIX has no sharing modes). Not open on failure, with the system's text in AError.
TFile CreateNewFileDenyWrite(const std::string& APath, std::string* AError = nullptr);
// Opens an existing file for reading. Fails while another process has it open for writing, and while
// it is open nobody may open it for writing (Windows; POSIX has no sharing modes).
TFile OpenFileDenyWrite(const std::string& APath, std::string* AError = nullptr);
// Opens an existing file for writing, positioned at its start, shared as CreateNewFileDenyWrite shares
// a new one. A link (or reparse point) in its place is not followed: that fails. Not open on failure,
// with the system's text in AError.
TFile OpenFileForWritingDenyWrite(const std::string& APath, std::string* AError = nullptr);
// ---- The setup's private folder ------------------------------------------------------------------------

// Creates a fresh folder of random name for the downloaded setup program, exclusively (never an existing
// one), that other users (and, when this process is elevated, the user's own unelevated processes) cannot
// change: Windows: under the Windows folder's Temp when elevated (ordinary users cannot rename or link
// things there), the user's temporary folder otherwise, with a protected access list (Administrators and
// SYSTEM; the user too when not elevated); POSIX: mkdtemp under TempFolder(), mode 0700. No component of
// the path may be a link or reparse point. Its name carries this process's id, so that
// RemoveStalePrivateFolders knows whose it is. Returns the full path, or empty with the system's text in
// AError.
std::string CreatePrivateFolder(std::string* AError = nullptr);
// Deletes a folder made by CreatePrivateFolder and everything in it. Links and reparse points inside are
// removed themselves, never followed. True when nothing of it is left.
bool DeletePrivateFolder(const std::string& AFolder);
// Deletes the private folders whose process has ended (a run that was killed); those of running
// processes stay. Returns how many were removed.
int RemoveStalePrivateFolders();
// Free bytes for this user on the volume that holds APath; -1 when unknown.
int64_t FreeDiskSpace(const std::string& APath);

// The full path of the running executable.
std::string OwnExecutablePath();
// The path separator of this system ('\\' or '/').
char PathDelimiter();

// ---- Texts --------------------------------------------------------------------------------------------

// Decodes text in the system's ANSI code page into UTF-8 (Windows: CP_ACP; POSIX: Windows-1252, the
// code page of the vendor's servers' error texts). Bytes without a character become U+FFFD.
std::string AnsiToUtf8(std::string_view AText);

// ---- Processes ----------------------------------------------------------------------------------------

// Splits a Windows-style command line into arguments by the Windows quoting rules
// (CommandLineToArgvW: blanks separate, double quotes group, 2n backslashes before a quote give n
// backslashes, 2n+1 give n and a literal quote, "" inside a quoted run gives a quote).
std::vector<std::string> SplitCommandLine(std::string_view ACommandLine);

// Starts the program named by the first argument of ACommandLine with the rest as its arguments,
// never through a shell, and waits for it to end. False when it could not be started (AError receives
// the system's text) or its end could not be observed. AExitCode receives the exit code.
bool RunAndWait(const std::string& ACommandLine, uint32_t* AExitCode, std::string* AError);
// The same, in the working folder AFolder, for the setup, which runs elevated: its environment is built
// afresh, never this process's (the same user sets that, through their registry part too): Windows: the
// machine's own variables only (CreateEnvironmentBlock without a user); POSIX: a fixed minimal one (a
// PATH of system folders, LANG=C.UTF-8). TMP and TEMP (and TMPDIR on POSIX) point at AFolder, so the
// setup unpacks into its private folder. When that environment cannot be built nothing is started.
bool RunAndWaitIn(const std::string& ACommandLine, const std::string& AFolder, uint32_t* AExitCode,
                  std::string* AError);
// This process's environment, one "NAME=value" an entry, in the system's order (Windows lists its
// per-drive folders as "=C:=C:\\..." too).
std::vector<std::string> EnvironmentStrings();
// Starts the program like RunAndWait and returns at once; nothing is waited for.
bool RunDetached(const std::string& ACommandLine, std::string* AError);
// Lets the program file be started: POSIX sets the owner's execute bit (a downloaded file has none);
// Windows has nothing to do.
bool MakeExecutable(const std::string& APath);
// Ends the current process at once, without running destructors or exit handlers.
[[noreturn]] void TerminateCurrentProcess(uint32_t AExitCode);
// True when this code runs inside a dynamic library rather than the program file.
bool IsRunningInLibrary();

// ---- Machine-wide registry ----------------------------------------------------------------------------
// Keys are Windows-style paths below HKEY_LOCAL_MACHINE ("SOFTWARE\\...\\Uninstall\\X_is1"). On POSIX
// the hive is a folder tree (one folder per key, one UTF-8 file per text value) under a root that is a
// build setting and that tests may move.

bool MachineKeyExists(const std::string& AKey);
// Reads a text value of an existing key; nullopt when the key or the value is missing.
std::optional<std::string> ReadMachineText(const std::string& AKey, const std::string& AValueName);
// Creates the key as needed and writes the value. Used by tools and tests (the setup program's role).
bool WriteMachineText(const std::string& AKey, const std::string& AValueName, const std::string& AValue);
// POSIX: moves the registry root (tests, the demo). Windows: ignored. Not thread-safe.
void SetMachineRegistryRoot(const std::string& ARoot);

// ---- Programs and versions ----------------------------------------------------------------------------

// True when this system can start the file as a program: a 32-bit or 64-bit Windows program on
// Windows, an ELF executable on POSIX. False for anything else and for a missing file.
bool IsStartableProgram(const std::string& APath);

// The fixed part of a version resource: the most and least significant file-version double words.
struct TFixedFileVersion {
    uint32_t FileVersionMS = 0;
    uint32_t FileVersionLS = 0;
};
// Reads the file's fixed version block; nullopt when the file has none or the block is shorter than
// the 52 bytes of a fixed file info. POSIX reads an ELF file's section ".fileversion", and the first
// block anywhere in any other file.
std::optional<TFixedFileVersion> ReadFixedFileVersion(const std::string& APath);
// The product name of the file's version block (UTF-8); nullopt when it has none or it is empty.
// Windows: the ProductName string of the block's first translation that has one (then of U.S. English).
// POSIX: the NUL-terminated text of at most 64 bytes that follows the fixed block in an ELF file's
// section ".fileversion"; other files have none.
std::optional<std::string> ReadFileProductName(const std::string& APath);

// Whether the program file may run elevated: it must carry a valid code signature by the publisher
// AExpectedPublisher. Windows: Authenticode (WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2): a
// signature that covers the file as it is, a chain to a trusted root, no revoked certificate; then the
// signing certificate's extended key usage must name code signing, and its whole subject must be the
// distinguished name AExpectedPublisher: "CN=Name, O=Organisation\, Inc., C=DE", attributes separated
// by commas in any order, types CN O OU L ST (or S) C STREET postalCode serialNumber businessCategory
// jurisdictionC jurisdictionST jurisdictionL in any case or as dotted OIDs, values escaped as RFC 4514
// does (or in double quotes). Every attribute of the subject must be named with the same decoded value
// (exactly; the string encoding does not matter) and every named one must be in the subject; a text that
// is not such a name never passes. Revocation is asked for every certificate but the root; when it
// cannot be answered (offline, no revocation address) the signature stands on its other checks. POSIX
// has no code signatures: only the check turned off passes.
// An empty AExpectedPublisher turns the check off (the demo build): true at once. False with a sentence
// naming the reason in AError. A caller that runs the file keeps it open with OpenFileDenyWrite from
// before this call until the program has started, so that it cannot change in between.
bool VerifySetupSignature(const std::string& APath, const std::string& AExpectedPublisher, std::string* AError);

// ---- Shell, windows, debugger output ------------------------------------------------------------------

// True when the system's high-contrast colours are on (Windows: a high-contrast theme; POSIX: never, no
// system switch says so). The window then draws in the system's colours only.
bool IsHighContrast();
// For tests: the answer IsHighContrast gives from now on; nullopt asks the system again.
void SetHighContrastForTesting(std::optional<bool> AOn);

// Windows' "Text size" (Settings, Accessibility): how many times larger than normal the user wants text,
// 1 to 2.25; 1 when it is not set and on POSIX. The user's own setting, and only a size: it is bounded.
double TextScaleFactor();

// True when this process runs with administrator rights that the user's own processes lack (Windows: an
// elevated token; POSIX: effective user root).
bool IsProcessElevated();
// For tests (they run as root here, and under Wine every process is elevated): the answer
// IsProcessElevated gives from now on; nullopt asks the system again. Not for the program's own use.
void SetTreatAsElevated(std::optional<bool> AElevated);
// True where the program may run its road only elevated: Windows, where the setup elevates itself
// from wherever it lies and a program that is not elevated would leave it within the user's reach;
// POSIX (the development stand-in, run as any user): false.
bool RoadNeedsElevation();
// For tests: the answer RoadNeedsElevation gives from now on; nullopt: the system's own.
void SetRoadNeedsElevation(std::optional<bool> ANeeds);

// How something was started for the user.
enum class TUserStart {
    Started,   // with the desktop user's own rights
    Failed,    // it could not be started (AError says why)
    NotAsUser, // this process is elevated and nothing could start it with the user's rights: nothing ran
};
// Starts the program AProgram (no arguments) in its own folder with the desktop user's own rights, never
// with this process's elevated ones: at once when this process is not elevated; when it is, Windows:
// through the desktop shell's own process (the shell's desktop window, IShellDispatch2::ShellExecute);
// POSIX: as the user who started this root process through sudo or pkexec (SUDO_UID, PKEXEC_UID), or as
// root when no other user did (a root session, where root is the desktop user). NotAsUser when elevated
// and that is not possible: nothing was started, and there is no fall-back.
TUserStart StartAsDesktopUser(const std::string& AProgram, std::string* AError = nullptr);

// Opens an http or https address with the user's browser, with the user's own rights (as
// StartAsDesktopUser). Anything else is refused (Failed). An elevated process whose desktop shell cannot
// open it opens nothing (NotAsUser).
TUserStart ShellOpenAsUser(const std::string& AUrl, std::string* AError = nullptr);
// Opens an http or https address with the user's browser. Anything else is refused (false).
bool ShellOpen(const std::string& AUrl);
// Posts a window message. POSIX has no window messages: the message is appended as a line
// "<handle> <msg> <wparam> <lparam>" to the file that SetWindowMessageLog names, by default (demo and
// test builds only) the one in the environment variable TESSALY_WINDOW_MESSAGE_LOG (the stand-in for the
// window system, which the receiving program watches; not a setting of the product); false when there
// is none.
bool PostWindowMessage(uint64_t AWindowHandle, uint32_t AMessage, uint64_t AWParam, int64_t ALParam);
// The full path of the executable of the process that owns the window; empty when the handle names no
// window (0, the broadcast handle 0xFFFF, a closed window) or the path cannot be read. POSIX: the window
// stand-in's handle is the owner's process id.
std::string WindowOwnerExecutable(uint64_t AWindowHandle);
// True when both paths name the same existing file (links, case and short names resolved as the system
// does).
bool SameFile(const std::string& APath1, const std::string& APath2);
// POSIX only: where PostWindowMessage writes (tests, the demo product); "" turns it off. Not thread-safe.
void SetWindowMessageLog(const std::string& APath);
// Writes one line to the debugger output (OutputDebugStringW; stderr on POSIX).
void OutputDebugText(std::string_view AText);

// ---- System facts -------------------------------------------------------------------------------------

struct TOSVersion {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    bool NativeX64 = false; // the operating system's own processor architecture is x86-64
    std::string Name;       // "Windows", "Linux"
};
// The running system's real version (not a compatibility-shimmed one).
TOSVersion OSVersion();
// The user's default locale as a language tag ("en-US"); empty when unknown.
std::string UserLocaleTag();
// The user's preferred languages for the user interface, most wanted first, as the system spells them
// ("de-AT" on Windows, "de_AT" on POSIX). Windows: the user's UI language list
// (GetUserPreferredUILanguages); POSIX: LANGUAGE (colon-separated), then the first of LC_ALL,
// LC_MESSAGES and LANG that is set; without ".codeset" and "@modifier", C and POSIX left out. The
// environment is anybody's: at most MaxPreferredUILanguages entries, each of at most
// MaxUILanguageNameLength characters (longer ones are dropped). Empty when none is known.
constexpr size_t MaxPreferredUILanguages = 16;
constexpr size_t MaxUILanguageNameLength = 32;
std::vector<std::string> UserPreferredUILanguages();
// The machine's stable identifier (Windows MachineGuid, /etc/machine-id); empty when unreadable.
std::string MachineId();
// The proxy that the user's system settings give for an http or https address, as a libcurl proxy
// address ("http://host:port", "socks4://host:port"); empty for a direct connection or when the system
// keeps no such setting, where libcurl follows the proxy environment variables. Windows: the Internet
// settings through WinHTTP (a configuration script, automatic detection, a fixed server and its bypass
// list); POSIX: always empty. May take seconds while a configuration script is fetched.
std::string SystemProxyFor(const std::string& AUrl);
// The same, given up as soon as AAbandon() is true (asked every 50 ms): the caller then gets an empty
// answer at once. The answer of a configuration script or automatic detection is kept per scheme, host
// and port for the rest of the process (an abandoned lookup finishes in the background and is kept too);
// Windows bounds its own waits for the script to a few seconds.
std::string SystemProxyFor(const std::string& AUrl, const std::function<bool()>& AAbandon);

} // namespace platform
