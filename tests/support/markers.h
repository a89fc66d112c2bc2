#pragma once
// The markers that planted fakes (DLLs, plugins) leave when something loads them.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The ".loaded" files under AFolder, relative to it.
inline std::vector<std::string> LoadedMarkers(const std::filesystem::path& AFolder) {
    std::vector<std::string> markers;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder))
        if (entry.path().extension() == ".loaded")
            markers.push_back(std::filesystem::relative(entry.path(), AFolder).string());
    return markers;
}

} // namespace testsupport
