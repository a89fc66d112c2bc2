#pragma once
// A fresh folder for one test, removed at the end. While it lives it is also the process's temporary
// folder (TMPDIR), so a test can assert that the code under test left nothing behind.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& AName) const { return (FPath / AName).string(); }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;
    void WriteFile(const std::string& AName, const std::string& AContent) const;
    std::string ReadFile(const std::string& AName) const;

private:
    std::filesystem::path FPath;
    std::string FOldTmpDir;
    bool FHadTmpDir = false;
};

} // namespace testsupport
