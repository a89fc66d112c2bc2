/*
 * Creates a uniquely named folder, points TMPDIR at it and, on destruction, restores the old value
 * before deleting the folder. TMPDIR belongs to the whole process, so nested instances must end in
 * reverse order of creation.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TTempDir::TTempDir()
{
    const char* old = std::getenv("TMPDIR");
    FHadTmpDir = old != nullptr;
    if (old)
        FOldTmpDir = old;
    // Read while TMPDIR still has its old value; mkdtemp then replaces the six X in place.
    std::string pattern = (fs::temp_directory_path() / "tessaly-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    ::setenv("TMPDIR", FPath.c_str(), 1);
}

TTempDir::~TTempDir()
{
    if (FHadTmpDir)
        ::setenv("TMPDIR", FOldTmpDir.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // With ec, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(FPath, ec);
}

std::vector<std::string> TTempDir::Entries() const
{
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(FPath))
        result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

void TTempDir::WriteFile(const std::string& AName, const std::string& AContent) const
{
    std::ofstream out(FPath / AName, std::ios::binary);
    out << AContent;
}

std::string TTempDir::ReadFile(const std::string& AName) const
{
    std::ifstream in(FPath / AName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace testsupport
