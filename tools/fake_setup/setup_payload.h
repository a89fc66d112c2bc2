#pragma once
// The demo setup program's payload: the demo product and the settings of one run, which the demo
// vendor server appends to the fake setup program's own bytes, and which the setup reads back from the
// tail of its file. Program loaders ignore bytes after the program (ELF and PE alike).
//
//   <setup program> <product bytes> <settings: "name=value\n" lines> <footer>
//
// The footer has a fixed length: a marker, the product size and the settings size in hexadecimal.
// The reader trusts nothing in the tail: the marker must match, the sizes must fit in the file, and the
// settings are capped. Plain C++, no Qt: the setup program builds for Windows with mingw too.

#include <cstdint>
#include <optional>
#include <string>

namespace fakesetup {

// What one run of the setup does.
struct TSetupSettings {
    // 0 and 3010 install, then exit with that code; any other code exits at once, installing nothing.
    int ExitCode = 0;
    // The folder that receives the product's folder; empty: the setup's default.
    std::string InstallRoot;
    // POSIX: the folder tree that stands in for the machine-wide registry; empty: the build's default.
    std::string RegistryRoot;
    // The product's file name inside its folder (a plain name, no folders).
    std::string ProductExe;
    // How long the setup runs before it does anything, so that a person watching the demo sees it
    // running; at most MaxPauseMs.
    int PauseMs = 0;
    // Tests: where the setup writes the environment it got, one "NAME=value" a line; empty: nowhere.
    std::string EnvironmentFile;
};

struct TPayload {
    TSetupSettings Settings;
    uint64_t ProductOffset = 0;
    uint64_t ProductSize = 0;
};

// The settings block is capped at this size; longer values are refused.
inline constexpr uint64_t MaxSettingsSize = 64 * 1024;
inline constexpr int MaxPauseMs = 60 * 1000;

// The bytes to append to the setup program: the product, the settings and the footer. Empty when a
// value holds a line break (it would split the settings) or the settings exceed MaxSettingsSize.
std::string PayloadTail(const std::string& AProduct, const TSetupSettings& ASettings);

// Reads the payload at the end of APath, or, in a Windows program signed after the payload was added,
// just before the signature's certificate table. nullopt, with the reason in AError, when the file has no
// well-formed payload.
std::optional<TPayload> ReadPayload(const std::string& APath, std::string* AError);

// True for a plain file name: not empty, not "." or "..", no folder separators, no NUL.
bool IsPlainFileName(const std::string& AName);

// The version block that the setup carries (the program's stand-in on Linux, its resource on Windows)
// rewritten in AProgram's bytes, before a payload is added or a signature made: so the demo vendor and
// the tests serve an older setup, or one of another product. The version is "a.b.c.d" (missing numbers
// are 0, each at most 65535). False, AProgram unchanged, when the text is no version or the program has
// no block.
bool SetFileVersion(std::string& AProgram, const std::string& AVersion);
// Linux stand-in only: the product name after the block, at most 63 bytes. False, AProgram unchanged,
// when the name is too long or the program has no such block.
bool SetProductName(std::string& AProgram, const std::string& AName);

} // namespace fakesetup
