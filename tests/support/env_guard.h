#pragma once
// Sets or clears environment variables for one test and puts the old values back when it goes.

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TEnvGuard {
public:
    explicit TEnvGuard(std::initializer_list<const char*> ANames) {
        for (const char* name : ANames) {
            const char* value = std::getenv(name);
            FSaved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    ~TEnvGuard() {
        for (const auto& [name, value] : FSaved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;
    static void Set(const char* AName, const char* AValue) {
        AValue ? ::setenv(AName, AValue, 1) : ::unsetenv(AName);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

} // namespace testsupport
