// The fake setup's payload in a Windows program that was signed after the payload was added: the
// signature's certificate table then ends the file, behind up to 7 zero bytes of alignment.
#include "setup_payload.h"

#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

void PutLE32(std::string& AData, size_t AOffset, uint32_t AValue) {
    for (int i = 0; i < 4; ++i)
        AData[AOffset + i] = static_cast<char>(AValue >> (8 * i) & 0xFF);
}

// A PE32+ header and some code, as far as the reader looks at it.
std::string Program() {
    std::string data(0x400, '\x90');
    data.replace(0, 2, "MZ");
    PutLE32(data, 0x3C, 0x80);
    data.replace(0x80, 4, std::string("PE\0\0", 4));
    data[0x80 + 24] = 0x0B;
    data[0x80 + 25] = 0x02;
    PutLE32(data, 0x80 + 24 + 112 + 32, 0); // no certificate table yet
    PutLE32(data, 0x80 + 24 + 112 + 36, 0);
    return data;
}

// What signing does: zeros up to an 8-byte boundary, then the table, which the header points at.
std::string Signed(std::string AData) {
    AData.append((8 - AData.size() % 8) % 8, '\0');
    const std::string table = "\x28\x00\x00\x00\x00\x02\x02\x00certificates and signature";
    PutLE32(AData, 0x80 + 24 + 112 + 32, static_cast<uint32_t>(AData.size()));
    PutLE32(AData, 0x80 + 24 + 112 + 36, static_cast<uint32_t>(table.size()));
    return AData + table;
}

} // namespace

TEST(SetupPayload, IsFoundBeforeTheSignatureOfASignedProgram) {
    testsupport::TTempDir temp;
    fakesetup::TSetupSettings settings;
    settings.ExitCode = 8;
    settings.ProductExe = "Tessaly.exe";
    // Product sizes that leave every amount of alignment padding from 0 to 7.
    for (size_t productSize = 1000; productSize < 1008; ++productSize) {
        SCOPED_TRACE(productSize);
        const std::string product(productSize, 'p');
        const std::string file = temp.File("setup.exe");
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << Signed(Program() + fakesetup::PayloadTail(product, settings));

        std::string error;
        const auto payload = fakesetup::ReadPayload(file, &error);
        ASSERT_TRUE(payload) << error;
        EXPECT_EQ(payload->ProductOffset, 0x400u);
        EXPECT_EQ(payload->ProductSize, productSize);
        EXPECT_EQ(payload->Settings.ExitCode, 8);
        EXPECT_EQ(payload->Settings.ProductExe, "Tessaly.exe");
    }
}

TEST(SetupPayload, ATableThatDoesNotEndTheFileHidesNothing) {
    testsupport::TTempDir temp;
    const std::string file = temp.File("setup.exe");
    // Bytes after the table: the end of the file is not a payload.
    std::ofstream(file, std::ios::binary) << Signed(Program() + fakesetup::PayloadTail("p", {})) + "trailing";
    std::string error;
    EXPECT_FALSE(fakesetup::ReadPayload(file, &error));
    EXPECT_EQ(error, "no payload at the end of the file");
}

// The demo vendor and the tests serve an older setup, or another product's, by rewriting the block.
TEST(SetupVersionBlock, RewritesTheVersionAndTheProductNameOrNothing) {
    const std::string signature("\xBD\x04\xEF\xFE\x00\x00\x01\x00", 8);
    // The flags mask, the system and the type of a Windows program follow the versions.
    const std::string fixed = signature + std::string(16, '\0') +
                              std::string("\x3F\0\0\0\0\0\0\0\x04\0\x04\0\x01\0\0\0", 16) +
                              std::string(12, '\0');
    // A bare signature (a constant in the code) comes first.
    const std::string program = std::string("\x7F") + "ELF code" + signature + "code" + fixed + "Tessaly" +
                                std::string(57, '\0') + "more code";
    const size_t at = program.find(fixed);
    const auto word = [](const std::string& AData, size_t AAt) {
        uint32_t value = 0;
        for (size_t i = 4; i-- > 0;)
            value = value << 8 | static_cast<unsigned char>(AData[AAt + i]);
        return value;
    };
    std::string copy = program;
    ASSERT_TRUE(fakesetup::SetFileVersion(copy, "2.4.1.7"));
    // The file version and the product version.
    for (size_t offset : {8u, 16u}) {
        EXPECT_EQ(word(copy, at + offset), 0x00020004u);
        EXPECT_EQ(word(copy, at + offset + 4), 0x00010007u);
    }
    ASSERT_TRUE(fakesetup::SetFileVersion(copy, "0.9"));
    EXPECT_EQ(word(copy, at + 8), 0x00000009u);
    EXPECT_EQ(word(copy, at + 12), 0u);
    ASSERT_TRUE(fakesetup::SetProductName(copy, "Vornhal Tools"));
    EXPECT_EQ(copy.substr(at + 52, 14), std::string("Vornhal Tools\0", 14));
    EXPECT_EQ(copy.size(), program.size());
    EXPECT_TRUE(copy.ends_with("more code"));

    for (const char* version : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "a.b", "1.-2"}) {
        SCOPED_TRACE(version);
        copy = program;
        EXPECT_FALSE(fakesetup::SetFileVersion(copy, version));
        EXPECT_EQ(copy, program);
    }
    copy = program;
    EXPECT_FALSE(fakesetup::SetProductName(copy, std::string(64, 'n')));
    std::string noBlock = "no block here";
    EXPECT_FALSE(fakesetup::SetFileVersion(noBlock, "1.0"));
    EXPECT_FALSE(fakesetup::SetProductName(noBlock, "Tessaly"));
    EXPECT_EQ(noBlock, "no block here");
}
