// TTempDir on Windows: a fresh folder under the system's temporary folder that is also TMP and TEMP
// (where GetTempPathW looks) while it lives.
#include "support/temp_dir.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::optional<std::wstring> Variable(const wchar_t* AName) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(AName, buffer, 32768);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    return std::wstring(buffer, length);
}

// The values of TMP and TEMP before the folder took their place (one temporary folder at a time).
std::optional<std::wstring> OldTmp, OldTemp;

} // namespace

TTempDir::TTempDir() {
    OldTmp = Variable(L"TMP");
    OldTemp = Variable(L"TEMP");
    FHadTmpDir = true;
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
        const fs::path candidate = base / ("tessaly-test-" + std::to_string(random()));
        if (::CreateDirectoryW(candidate.wstring().c_str(), nullptr))
            FPath = candidate;
    }
    if (FPath.empty())
        throw std::runtime_error("CreateDirectoryW failed");
    ::SetEnvironmentVariableW(L"TMP", FPath.wstring().c_str());
    ::SetEnvironmentVariableW(L"TEMP", FPath.wstring().c_str());
}

TTempDir::~TTempDir() {
    ::SetEnvironmentVariableW(L"TMP", OldTmp ? OldTmp->c_str() : nullptr);
    ::SetEnvironmentVariableW(L"TEMP", OldTemp ? OldTemp->c_str() : nullptr);
    std::error_code ec;
    fs::remove_all(FPath, ec);
}

std::vector<std::string> TTempDir::Entries() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(FPath))
        result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

void TTempDir::WriteFile(const std::string& AName, const std::string& AContent) const {
    std::ofstream out(FPath / AName, std::ios::binary);
    out << AContent;
}

std::string TTempDir::ReadFile(const std::string& AName) const {
    std::ifstream in(FPath / AName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace testsupport
