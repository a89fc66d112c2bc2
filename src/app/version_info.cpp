// The program's fixed version block (the layout of a Windows VS_FIXEDFILEINFO) and its product name. On
// Windows the resource compiler writes them; on other systems this copy in the section ".fileversion" is
// read: the block, then the name in 64 bytes (NUL-terminated). The fake setup and the tests' setup stand-in
// carry the same, as the vendor's setup carries the product's version block.

#include <cstdint>

#include "build_settings.h"

namespace {

struct TFixedFileInfo {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(TFixedFileInfo) == 52);

struct TVersionSection {
    TFixedFileInfo Fixed;
    char ProductName[64];
};
static_assert(sizeof(TVersionSection) == 52 + 64);

constexpr uint32_t VersionMS = (uint32_t(TESSALY_VERSION_MAJOR) << 16) | uint32_t(TESSALY_VERSION_MINOR);
constexpr uint32_t VersionLS = (uint32_t(TESSALY_VERSION_RELEASE) << 16) | uint32_t(TESSALY_VERSION_BUILD);

[[gnu::used, gnu::section(".fileversion")]] const TVersionSection VersionSection = {
    {0xFEEF04BD, 0x00010000, VersionMS, VersionLS, VersionMS, VersionLS, 0x3F, 0,
     0x40004 /* VOS_NT_WINDOWS32 */, 1 /* VFT_APP */, 0, 0, 0},
    "Tessaly",
};

} // namespace
