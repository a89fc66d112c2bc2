// Leaves "<this library's path>.loaded" when the library is loaded, before Qt asks it for anything.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

__attribute__((constructor)) void LeaveMarker() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LeaveMarker), &info) && info.dli_fname)
        std::ofstream(std::string(info.dli_fname) + ".loaded") << "loaded\n";
}

} // namespace
