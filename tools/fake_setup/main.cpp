// tessaly-fake-setup: stands in for the product's full setup program in the demo and the tests.
//
// Run with "/VERYSILENT" (as the mini-installer runs it), it reads the payload that the demo vendor
// server appended to it (setup_payload.h), copies the demo product into <install root>/Tessaly and
// records that folder as "Inno Setup: App Path" under the setup's uninstall key in the machine-wide
// registry, as the real setup does. The payload also chooses the exit code: 0 and 3010 (installed, a restart
// finishes it; Windows only, a POSIX exit code has 8 bits) install first;
// any other code is returned at once with nothing installed.
//
// With "environment_file" in the payload it first writes the environment it got there.
//
// Exit codes of its own: 1 no usable payload, 2 started without "/VERYSILENT" (nothing done),
// 4 the installation failed (a message on standard error).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "platform/platform.h"
#include "setup_payload.h"

namespace fs = std::filesystem;

namespace {

constexpr int ExitNoPayload = 1;
constexpr int ExitNotSilent = 2;
constexpr int ExitInstallFailed = 4;
constexpr char ProductFolderName[] = "Tessaly";

fs::path FromUtf8(const std::string& AText) {
    return fs::path(std::u8string(AText.begin(), AText.end()));
}

std::string ToUtf8(const fs::path& APath) {
    const std::u8string text = APath.u8string();
    return std::string(text.begin(), text.end());
}

bool IsVerySilent(const char* AArgument) {
    static constexpr char Switch[] = "/verysilent";
    if (std::strlen(AArgument) != sizeof Switch - 1)
        return false;
    for (size_t i = 0; Switch[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(AArgument[i])) != Switch[i])
            return false;
    return true;
}

// Where products go when the payload names no folder: Program Files where the system has one,
// otherwise a folder beside the registry tree.
fs::path DefaultInstallRoot(const std::string& ARegistryRoot) {
    if (const char* programFiles = std::getenv("ProgramFiles"); programFiles && *programFiles)
        return FromUtf8(programFiles);
    return FromUtf8(ARegistryRoot.empty() ? std::string(TESSALY_REGISTRY_ROOT) : ARegistryRoot)
               .parent_path() /
           "programs";
}

// Copies the product out of the setup's own file. Writes beside the target and renames over it, so a
// product that is still running (an update) keeps its old file until it ends.
bool CopyProduct(const std::string& ASetupPath, const fakesetup::TPayload& APayload, const fs::path& ATarget,
                 std::string& AError) {
    std::ifstream in(FromUtf8(ASetupPath), std::ios::binary);
    fs::path partial = ATarget;
    partial += ".new";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
        AError = "cannot open " + ToUtf8(in ? partial : FromUtf8(ASetupPath));
        return false;
    }
    in.seekg(static_cast<std::streamoff>(APayload.ProductOffset));
    std::vector<char> block(64 * 1024);
    for (uint64_t left = APayload.ProductSize; left > 0;) {
        const auto count = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
        if (!in.read(block.data(), count) || !out.write(block.data(), count)) {
            AError = "cannot copy the product to " + ToUtf8(partial);
            return false;
        }
        left -= static_cast<uint64_t>(count);
    }
    out.close();
    std::error_code ec;
    fs::rename(partial, ATarget, ec);
    if (out.fail() || ec) {
        AError = "cannot write " + ToUtf8(ATarget) + (ec ? ": " + ec.message() : std::string());
        fs::remove(partial, ec);
        return false;
    }
    platform::MakeExecutable(ToUtf8(ATarget));
    return true;
}

int Install(const std::string& ASetupPath, const fakesetup::TPayload& APayload) {
    const fakesetup::TSetupSettings& settings = APayload.Settings;
    if (!settings.RegistryRoot.empty())
        platform::SetMachineRegistryRoot(settings.RegistryRoot);
    const fs::path root = settings.InstallRoot.empty() ? DefaultInstallRoot(settings.RegistryRoot)
                                                       : FromUtf8(settings.InstallRoot);
    const fs::path appFolder = root / ProductFolderName;
    std::error_code ec;
    fs::create_directories(appFolder, ec);
    if (ec) {
        std::fprintf(stderr, "Demo setup: cannot create %s: %s\n", ToUtf8(appFolder).c_str(),
                     ec.message().c_str());
        return ExitInstallFailed;
    }
    std::string error;
    if (!CopyProduct(ASetupPath, APayload, appFolder / FromUtf8(settings.ProductExe), error)) {
        std::fprintf(stderr, "Demo setup: %s\n", error.c_str());
        return ExitInstallFailed;
    }
    const std::string key = std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                            TESSALY_INNO_SETUP_APP_ID + "_is1";
    if (!platform::WriteMachineText(key, "Inno Setup: App Path", ToUtf8(appFolder)) ||
        !platform::WriteMachineText(key, "DisplayName", "Tessaly (demo)")) {
        std::fprintf(stderr, "Demo setup: cannot write the uninstall key %s\n", key.c_str());
        return ExitInstallFailed;
    }
    return settings.ExitCode;
}

} // namespace

int main(int argc, char** argv) {
    bool verySilent = false;
    for (int i = 1; i < argc; ++i)
        verySilent = verySilent || IsVerySilent(argv[i]);
    if (!verySilent) {
        std::printf("Tessaly demo setup. The mini-installer runs it with /VERYSILENT, which installs the\n"
                    "demo product that the demo vendor server packed into this file.\n");
        return ExitNotSilent;
    }

    const std::string self = platform::OwnExecutablePath();
    std::string error;
    const auto payload = fakesetup::ReadPayload(self, &error);
    if (!payload || !fakesetup::IsPlainFileName(payload->Settings.ProductExe)) {
        std::fprintf(stderr, "Demo setup: %s\n",
                     payload ? "the payload names no product file" : error.c_str());
        return ExitNoPayload;
    }
    // Tests see what the setup was handed (it runs elevated: nothing of the user's may be in it).
    if (!payload->Settings.EnvironmentFile.empty()) {
        std::ofstream environment(FromUtf8(payload->Settings.EnvironmentFile),
                                  std::ios::binary | std::ios::trunc);
        for (const std::string& entry : platform::EnvironmentStrings())
            environment << entry << "\n";
    }
    // A paced demo road: the setup is seen running, whatever it then does.
    std::this_thread::sleep_for(std::chrono::milliseconds(payload->Settings.PauseMs));
    const int exitCode = payload->Settings.ExitCode;
    if (exitCode != 0 && exitCode != 3010) {
        std::fprintf(stderr, "Demo setup: failing with exit code %d, as the demo server asked\n", exitCode);
        return exitCode;
    }
    return Install(self, *payload);
}
