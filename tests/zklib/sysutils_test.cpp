/*
 * Checks text formatting, exception texts, GUID, version, path and debug output helpers against
 * fixed inputs and results. Larger sets of inputs are tables whose loops set SCOPED_TRACE, so a
 * failure names its row; Call turns a row's argument vector into the braced list that the
 * formatters take. Tests that need files make them in a TTempDir, and VersionedFile supplies bytes
 * that contain a version block. Some tests change process-wide state (environment, registered log
 * service, elevation override, debug hook), so their closing steps matter to whatever runs after
 * them in the same process.
 */
#include "zklib/sysutils.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <QStringList>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "zklib/logs.h"
#include "zklib/services.h"
#include "support/temp_dir.h"

using namespace zk;
using testsupport::TTempDir;

namespace {

// The template goes in through a single arg call, which does not scan inserted text again, so a
// template such as "%2:s" appears unchanged in the expected message.
QString FormatError(const QString& AFormat) {
    return QStringLiteral("Format '%1' invalid or incompatible with argument").arg(AFormat);
}

// A fixed file info block (signature, structure version, file version MS and LS, zeros) inside other bytes.
std::string VersionedFile(uint32_t AMS, uint32_t ALS) {
    // 52 bytes are 13 words of four bytes; the first four words are filled below and the other
    // nine stay zero.
    std::string block(52, '\0');
    const uint32_t words[] = {0xFEEF04BD, 0x00010000, AMS, ALS};
    // Writes each word low byte first, whatever the byte order of the host: 0xFEEF04BD becomes BD
    // 04 EF FE.
    for (size_t w = 0; w < 4; ++w)
        for (size_t b = 0; b < 4; ++b)
            block[w * 4 + b] = char(words[w] >> (8 * b) & 0xFF);
    // The block starts at offset 24, behind plain text and without real executable headers, so a
    // reader has to find it by its signature.
    return "MZ not really a program " + block + std::string(300, 'x');
}

// Calls AFormatter with the arguments of a table row (Format takes an initializer list).
template <class F> QString Call(F AFormatter, const char* AFormat, const std::vector<TVarRec>& A) {
    // The length of a braced list is fixed when the code is compiled, so each argument count needs
    // its own case. A row with five arguments needs a new case here first.
    switch (A.size()) {
    case 0:
        return AFormatter(AFormat, {});
    case 1:
        return AFormatter(AFormat, {A[0]});
    case 2:
        return AFormatter(AFormat, {A[0], A[1]});
    case 3:
        return AFormatter(AFormat, {A[0], A[1], A[2]});
    case 4:
        return AFormatter(AFormat, {A[0], A[1], A[2], A[3]});
    default:
        // This is not an EConvertError, so the mismatch test cannot take an oversized row for a
        // formatting error.
        throw std::logic_error("table row with too many arguments");
    }
}

} // namespace

namespace zk::test_names {
// Inner sits in both a namespace and a class, so its expected short name shows that both kinds of
// qualifier are dropped.
struct Outer {
    struct Inner {};
};
template <class T> struct Box {};
} // namespace zk::test_names

// ---- Format -------------------------------------------------------------------------------------------

TEST(SysUtilsFormat, FormatsLikeDelphi) {
    // Args holds at most four values, the limit of Call. Expected is UTF-8 and is decoded before
    // the comparison.
    struct TCase {
        const char* Format;
        std::vector<TVarRec> Args;
        const char* Expected;
    };
    // The two widths matter for hexadecimal output: -1 gives eight F digits as 32 bits and sixteen
    // as 64 bits.
    const int32_t minusOne = -1;
    const int64_t minusOne64 = -1;
    // An explicit index also moves the position for what follows: "%1:s %s %0:s %s" with a, b, c
    // takes b, then c, goes back to a, then takes b. A "*" uses up an argument of its own, so
    // "%*d" with 4 and 7 prints 7 in four columns. Width pads with blanks even when written "08",
    // while precision pads numbers with zeros after the sign and cuts texts short.
    const TCase cases[] = {
        {"plain text", {}, "plain text"},
        {"", {}, ""},
        {"%s and %s", {"a", QString("b")}, "a and b"},
        {"%d items", {42}, "42 items"},
        {"%d", {minusOne}, "-1"},
        {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"%d", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        {"%u", {uint32_t(4000000000u)}, "4000000000"},
        {"%u", {minusOne}, "4294967295"},
        {"%x", {255}, "FF"},
        {"%X", {0xabcdef}, "ABCDEF"},
        {"%x", {minusOne}, "FFFFFFFF"},
        {"%x", {minusOne64}, "FFFFFFFFFFFFFFFF"},
        {"%8x", {uint64_t(0xABCDEF)}, "  ABCDEF"},
        {"%8x", {uint64_t(0x7FFE12345678)}, "7FFE12345678"},
        {"%.4x", {10}, "000A"},
        {"%5d|%-5d|%5s|%-5s|", {42, 42, "ab", "ab"}, "   42|42   |   ab|ab   |"},
        {"%1d", {123}, "123"},
        {"%08d", {42}, "      42"},
        {"%.5d", {-42}, "-00042"},
        {"%8.3d", {7}, "     007"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%.0s|", {"abcdef"}, "|"},
        {"%.9s", {"abc"}, "abc"},
        {"%0:s %1:s %0:s", {"a", "b"}, "a b a"},
        {"%1:s %s %0:s %s", {"a", "b", "c"}, "b c a b"},
        {"%1:-4s|", {"a", "b"}, "b   |"},
        {"%*d|%-*s|", {4, 7, 3, "a"}, "   7|a  |"},
        {"%.*s", {2, "abc"}, "ab"},
        {"100%%", {}, "100%"},
        {"%%s %s", {"x"}, "%s x"},
        {"%s (%s, line %d)",
         {"Assertion failure", "D:\\Zk.Classes", 1397},
         "Assertion failure (D:\\Zk.Classes, line 1397)"},
        {"%s", {QString::fromUtf8("Grüße €")}, "Grüße €"},
        {"%6s|", {QString::fromUtf8("äö")}, "    äö|"},
        {"%d:%d:%d %s", {5, 7, 9, "msg"}, "5:7:9 msg"},
        {"%s", {std::string("std")}, "std"},
        {"unused args %s", {"a", "b", 3}, "unused args a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        EXPECT_EQ(Call(Format, c.Format, c.Args), QString::fromUtf8(c.Expected));
    }
    // The widest width and precision still allowed.
    EXPECT_EQ(Format("%4096d", {1}), QString(4095, ' ') + '1');
    // Here the limit arrives through "*", so both ways of giving a size are tested at 4096: 4095
    // zeros and the digit 1.
    EXPECT_EQ(Format("%.*d", {4096, 1}), QString(4095, '0') + '1');
}

// Each row must make Format throw and SafeFormat return the template unchanged, so the two
// functions are held to the same idea of a bad template.
TEST(SysUtilsFormat, MismatchRaisesConvertErrorNamingTheTemplate) {
    struct TCase {
        const char* Format;
        std::vector<TVarRec> Args;
    };
    // The rows cover wrong argument types, missing arguments, unsupported letters, templates that
    // end too early and sizes beyond the limit. 4097 is the first size refused, and it is tried
    // both in the template and through "*".
    const TCase cases[] = {
        {"%d", {"text"}},
        {"%x", {"text"}},
        {"%u", {"text"}},
        {"%s", {42}},
        {"%s %s", {"only one"}},
        {"%s", {}},
        {"%2:s", {"a", "b"}},
        {"%f", {1}},
        {"%e", {1}},
        {"%p", {1}},
        {"%q", {"a"}},
        {"50%", {}},
        {"%-", {"a"}},
        {"%5", {"a"}},
        {"%*d", {"width", 3}},
        {"%99999999999d", {1}},
        {"%4097d", {1}},
        {"%-4097s", {"a"}},
        {"%.4097d", {1}},
        {"%.4097s", {"a"}},
        {"%*d", {1000000000, 1}},
        {"%.*s", {4097, "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        try {
            Call(Format, c.Format, c.Args);
            // ADD_FAILURE records the failure without leaving the test, so the SafeFormat check
            // and the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), FormatError(c.Format));
            EXPECT_EQ(std::string(E.what()), FormatError(c.Format).toStdString());
        }
        EXPECT_EQ(Call(SafeFormat, c.Format, c.Args), QString::fromUtf8(c.Format));
    }
}

// The type of the argument decides, not its text: the number 30 fits "%d", but the string "30"
// does not, and the template comes back with its "%d" still in it.
TEST(SysUtilsFormat, SafeFormatFormatsWhenTheTemplateFits) {
    EXPECT_EQ(SafeFormat("Unable to connect. Retrying for %d seconds...", {30}),
              "Unable to connect. Retrying for 30 seconds...");
    EXPECT_EQ(SafeFormat("Unable to connect. Retrying for %d seconds...", {"30"}),
              "Unable to connect. Retrying for %d seconds...");
}

// ---- Exceptions ---------------------------------------------------------------------------------------

TEST(SysUtilsExceptions, ClassNameOfIsTheDemangledNameWithoutNamespaces) {
    EXPECT_EQ(ClassNameOf(EListError("x")), "EListError");
    EXPECT_EQ(ClassNameOf(std::runtime_error("x")), "runtime_error");
    EXPECT_EQ(ClassNameOf(test_names::Outer::Inner()), "Inner");
    // Only the start is compared, because the spelling of std::string inside the brackets differs
    // between standard libraries.
    EXPECT_EQ(ClassNameOf(typeid(test_names::Box<std::string>)).left(4), "Box<");
    EXPECT_EQ(ClassNameOf(typeid(int)), "int");
    // A type declared inside a function carries that function in its full name, and this must be
    // dropped as well.
    struct Local {};
    EXPECT_EQ(ClassNameOf(Local()), "Local");

    // The dynamic type, not the static one.
    const std::exception& base = EArgumentNilException("x");
    // The const reference keeps the temporary exception alive until the end of the test, so its
    // type can still be asked for here.
    EXPECT_EQ(ClassNameOf(base), "EArgumentNilException");
}

// Non-ASCII texts are used because the message has to survive both directions: from QString to the
// UTF-8 bytes of what(), and from the what() of a standard exception back to QString.
TEST(SysUtilsExceptions, ExceptionMessageAndAssertion) {
    EXPECT_EQ(ExceptionMessage(EOSError(QString::fromUtf8("Zugriff verweigert ä"))),
              QString::fromUtf8("Zugriff verweigert ä"));
    EXPECT_EQ(ExceptionMessage(std::runtime_error("Grüße")), QString::fromUtf8("Grüße"));
    EXPECT_EQ(std::string(EConvertError(QString::fromUtf8("ä")).what()), "ä");

    // The exception type and the layout "text (source, line n)" are both part of the expectation.
    // FAIL leaves the test at once if nothing is thrown.
    try {
        RaiseAssertion("Assertion failure", "D:\\Work\\Components\\ZkLib\\Source\\Common\\Zk.Classes", 1397);
        FAIL() << "no error";
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(),
                  "Assertion failure (D:\\Work\\Components\\ZkLib\\Source\\Common\\Zk.Classes, line 1397)");
    }
    // A "%" in the text is data, not a template.
    EXPECT_THROW(RaiseAssertion("100% sure", "src", 1), EAssertionFailed);
}

// ---- GUID ---------------------------------------------------------------------------------------------

TEST(SysUtilsGuid, RoundTripsTheRegistryForm) {
    // The first three groups are compared as numbers, the last two as eight bytes in written
    // order: 967B gives 0x96, 0x7B, and the final twelve digits give the other six.
    const QString text = "{764CF596-29D0-424C-967B-31060551DBB6}";
    const TGUID guid = TGUID::FromString(text);
    EXPECT_EQ(guid.D1, 0x764CF596u);
    EXPECT_EQ(guid.D2, 0x29D0u);
    EXPECT_EQ(guid.D3, 0x424Cu);
    const uint8_t d4[8] = {0x96, 0x7B, 0x31, 0x06, 0x05, 0x51, 0xDB, 0xB6};
    EXPECT_TRUE(std::equal(std::begin(d4), std::end(d4), std::begin(guid.D4)));
    EXPECT_EQ(guid.ToString(), text);
    EXPECT_FALSE(guid.IsEmpty());
    EXPECT_TRUE(TGUID().IsEmpty());
    EXPECT_EQ(TGUID().ToString(), "{00000000-0000-0000-0000-000000000000}");

    // Lower-case digits are accepted on input, while ToString writes upper case.
    EXPECT_EQ(TGUID::FromString("{764cf596-29d0-424c-967b-31060551dbb6}"), guid);
}

TEST(SysUtilsGuid, FromStringRefusesOtherTexts) {
    // Most rows are one step away from a valid text, so each tests a single rule: braces, length,
    // place and kind of the separators, digits. The row with the dash moved to the end and the one
    // with a blank for the first digit keep the correct length, so a length check alone would let
    // them through.
    const char* bad[] = {
        "",
        "764CF596-29D0-424C-967B-31060551DBB6",
        "{764CF596-29D0-424C-967B-31060551DBB}",
        "{764CF596-29D0-424C-967B-31060551DBB67}",
        "{764CF596-29D0-424C-967B31060551DBB6-}",
        "{764CF596+29D0-424C-967B-31060551DBB6}",
        "{764CF596-29D0-424C-967B-31060551DBBG}",
        "{ 64CF596-29D0-424C-967B-31060551DBB6}",
        "(764CF596-29D0-424C-967B-31060551DBB6)",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            TGUID::FromString(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), QString("'%1' is not a valid GUID value").arg(text));
        }
    }
}

// Every round inserts two hashes, one after changing the last byte and one after changing D1. The
// pairs run (start, 0), (0, 0), (0, 1), (1, 1) and so on, so all 512 identifiers differ and a
// single collision fails the test.
TEST(SysUtilsGuid, HashSpreadsNearbyIdentifiers) {
    std::unordered_set<size_t> hashes;
    TGUID guid = TGUID::FromString("{764CF596-29D0-424C-967B-31060551DBB6}");
    for (int i = 0; i < 256; ++i) {
        guid.D4[7] = uint8_t(i);
        hashes.insert(TGUIDHash()(guid));
        guid.D1 = uint32_t(i);
        hashes.insert(TGUIDHash()(guid));
    }
    EXPECT_EQ(hashes.size(), 512u);
    // Equal identifiers must have equal hashes, or a lookup in an unordered container would miss
    // them.
    EXPECT_EQ(TGUIDHash()(TGUID::FromString("{764CF596-29D0-424C-967B-31060551DBB6}")),
              TGUIDHash()(TGUID::FromString("{764cf596-29d0-424c-967b-31060551dbb6}")));
}

// ---- Versions, paths, texts ---------------------------------------------------------------------------

TEST(SysUtilsVersions, VersionToTextDropsTrailingZeroParts) {
    struct TCase {
        TFileVersion Version;
        const char* Text;
    };
    const TCase cases[] = {
        {{3, 1, 0, 0}, "3.1"},
        {{3, 1, 2, 0}, "3.1.2"},
        {{3, 0, 0, 7}, "3.0.0.7"},
        {{0, 0, 0, 0}, "0.0"},
        {{1, 0, 0, 1}, "1.0.0.1"},
        {{0, 0, 5, 0}, "0.0.5"},
        {{65535, 65535, 65535, 65535}, "65535.65535.65535.65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(VersionToText(c.Version), c.Text);
    }
}

// Each double word holds two parts, the high half first: 0x00030001 is 3 and 1, 0x00020007 is 2
// and 7.
TEST(SysUtilsVersions, ReadFileVersionSplitsTheDoubleWords) {
    TTempDir dir;
    dir.WriteFile("product.exe", VersionedFile(0x00030001, 0x00020007));
    EXPECT_EQ(ReadFileVersion(QString::fromStdString(dir.File("product.exe"))), (TFileVersion{3, 1, 2, 7}));
    // Parts above 32767 show that the halves are read as unsigned; as signed 16-bit values 65534
    // would turn into -2.
    dir.WriteFile("big.exe", VersionedFile(0xFFFE0000, 0x0000FFFF));
    EXPECT_EQ(ReadFileVersion(QString::fromStdString(dir.File("big.exe"))),
              (TFileVersion{65534, 0, 0, 65535}));

    // A file without a block, a missing file and an empty path all give the zero version instead
    // of an exception, so callers cannot tell these cases apart by the result.
    dir.WriteFile("plain.txt", "no version here");
    EXPECT_EQ(ReadFileVersion(QString::fromStdString(dir.File("plain.txt"))), TFileVersion());
    EXPECT_EQ(ReadFileVersion(QString::fromStdString(dir.File("missing.exe"))), TFileVersion());
    EXPECT_EQ(ReadFileVersion(""), TFileVersion());
    EXPECT_EQ(VersionToText(ReadFileVersion(QString::fromStdString(dir.File("missing.exe")))), "0.0");
}

TEST(SysUtilsVersions, ReadFileVersionOfALongPath) {
    TTempDir dir;
    // Folders whose full path is longer than 260 characters.
    std::filesystem::path folder = dir.Path();
    // The length is built from names of 60 characters because file systems limit a single name
    // too, commonly to 255.
    while (folder.string().size() < 300)
        folder /= std::string(60, 'f');
    std::filesystem::create_directories(folder);
    const QString file = QString::fromStdString((folder / "product.exe").string());
    // These two checks make sure the path really is in the range that gets the prefix; otherwise
    // the rest would pass without testing it.
    ASSERT_GE(file.size(), 260);
    ASSERT_TRUE(ToLongPath(file).startsWith("\\\\?\\"));

    EXPECT_FALSE(FileExistsLong(file));
    {
        // The stream is closed at the end of this inner block, so all bytes are in the file before
        // the version is read.
        std::ofstream out((folder / "product.exe").string(), std::ios::binary);
        out << VersionedFile(0x00010002, 0x00030004);
    }
    EXPECT_TRUE(FileExistsLong(file));
    EXPECT_EQ(ReadFileVersion(file), (TFileVersion{1, 2, 3, 4}));
    const QString moved = QString::fromStdString((folder / "moved.exe").string());
    EXPECT_TRUE(MoveFileLong(file, moved));
    EXPECT_FALSE(FileExistsLong(file));
    EXPECT_TRUE(DeleteFileLong(moved));
    // The first call removed the file, so a second one reports failure.
    EXPECT_FALSE(DeleteFileLong(moved));
}

TEST(SysUtilsVersions, OwnExecutable) {
    EXPECT_EQ(OwnExeFilePath(), QString::fromStdString(platform::OwnExecutablePath()));
    // The name comes without folder or extension and has to match the name under which this test
    // is built.
    EXPECT_EQ(OwnExeFileName(), "zklib_sysutils_test");
    EXPECT_EQ(OwnFileVersion(), ReadFileVersion(OwnExeFilePath()));
}

TEST(SysUtilsPaths, ToLongPathPrefixesFrom260Characters) {
    const QString prefix = "\\\\?\\";
    ASSERT_EQ(prefix.size(), 4);
    // 3 + 256 gives 259 characters, the longest path left alone; one more makes 260 and brings the
    // prefix.
    const QString p259 = "C:\\" + QString(256, 'a');
    const QString p260 = p259 + "b";
    // This path is also 260 characters long, but four of them are the prefix, which must not be
    // added twice.
    const QString prefixed260 = prefix + QString(256, 'c');
    EXPECT_EQ(ToLongPath(p259), p259);
    EXPECT_EQ(ToLongPath(p260), prefix + p260);
    EXPECT_EQ(ToLongPath(prefixed260), prefixed260);
    EXPECT_EQ(ToLongPath(prefix + p260), prefix + p260);
    EXPECT_EQ(ToLongPath(""), "");
}

TEST(SysUtilsPaths, FileHelpersOnShortPaths) {
    TTempDir dir;
    dir.WriteFile("a", "1");
    dir.WriteFile("b", "2");
    const QString a = QString::fromStdString(dir.File("a")), b = QString::fromStdString(dir.File("b"));
    EXPECT_TRUE(FileExistsLong(a));
    // A folder exists but does not count as a file.
    EXPECT_FALSE(FileExistsLong(QString::fromStdString(dir.Path().string())));
    // Moving onto an existing file fails and leaves the target's content as it was.
    EXPECT_FALSE(MoveFileLong(a, b));
    EXPECT_EQ(dir.ReadFile("b"), "2");
    EXPECT_TRUE(MoveFileLong(a, QString::fromStdString(dir.File("c"))));
    EXPECT_TRUE(DeleteFileLong(b));
    // Only c is left, so the successful move took a away instead of copying it.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"c"});
}

TEST(SysUtilsTexts, TrimBlankRemovesControlCharactersAndBlanks) {
    // Everything up to and including the blank is trimmed at both ends, even a zero character; the
    // blank between a and b stays.
    EXPECT_EQ(TrimBlank(QString(" \t\r\n") + QChar(1) + "a b\x1f" + QChar(0) + "  "), "a b");
    // The no-break space stays, which QString::trimmed would remove.
    EXPECT_EQ(TrimBlank(QString::fromUtf8("\u00A0a\u00A0")), QString::fromUtf8("\u00A0a\u00A0"));
    EXPECT_EQ(TrimBlank(" \n\t "), "");
    EXPECT_EQ(TrimBlank("!x!"), "!x!");
    EXPECT_EQ(TrimBlank(""), "");
}

TEST(SysUtilsTexts, ToEventNameLowerCasesAndJoinsWords) {
    EXPECT_EQ(ToEventName("Download Error Retry"), "download_error_retry");
    // Each blank becomes its own underscore, so two blanks give two. Other white space, such as a
    // tab, is not replaced.
    EXPECT_EQ(ToEventName(QString::fromUtf8("ÄRGER  Über")), QString::fromUtf8("ärger__über"));
    EXPECT_EQ(ToEventName("Tab\tStays"), "tab\tstays");
    EXPECT_EQ(ToEventName(""), "");
}

// The separator appears only when both sides have text.
TEST(SysUtilsTexts, JoinNonEmpty) {
    EXPECT_EQ(JoinNonEmpty("a", ", ", "b"), "a, b");
    EXPECT_EQ(JoinNonEmpty("", ", ", "b"), "b");
    EXPECT_EQ(JoinNonEmpty("a", ", ", ""), "a");
    EXPECT_EQ(JoinNonEmpty("", ", ", ""), "");
}

TEST(SysUtilsTexts, UserLocaleNameOnlyForLanguagesQtKnows) {
    // The flags below are needed because qgetenv returns an empty value both for an unset variable
    // and for an empty one.
    const QByteArray oldAll = qgetenv("LC_ALL"), oldLang = qgetenv("LANG");
    const bool hadAll = qEnvironmentVariableIsSet("LC_ALL"), hadLang = qEnvironmentVariableIsSet("LANG");
    // LC_MESSAGES ranks between LC_ALL and LANG, so a value in it could decide the row where
    // LC_ALL is empty. LANG is cleared in the loop for the same reason.
    qunsetenv("LC_MESSAGES");
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "en-US"}, {"de_AT", "de-AT"}, {"C.UTF-8", ""}, {"xx_YY.UTF-8", ""}, {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        qputenv("LC_ALL", value);
        qunsetenv("LANG");
        EXPECT_EQ(UserLocaleName(), expected);
    }
    // LC_ALL and LANG get their old value back, or are unset again if they were not set before.
    hadAll ? qputenv("LC_ALL", oldAll) : qunsetenv("LC_ALL");
    hadLang ? qputenv("LANG", oldLang) : qunsetenv("LANG");
}

TEST(SysUtilsTexts, ShellOpenRefusesEmptyAndNonWebTargets) {
    EXPECT_FALSE(ShellOpen(""));
    EXPECT_FALSE(ShellOpen("file:///etc/passwd"));
    EXPECT_FALSE(ShellOpen("/bin/sh"));
}

namespace {

// Stands in as the log service and keeps each message as one list entry, so a test can count
// messages as well as read them. The level is ignored.
class TLogLines : public TInterfacedObject, public ILoggingService {
public:
    IInterface* QueryInterface(const TGUID& AIID) override {
        // Other identifiers get a null pointer. The cast fixes which of the two bases the returned
        // pointer refers to.
        return AIID == ILoggingService::IID ? static_cast<ILoggingService*>(this) : nullptr;
    }
    void Log(const QString& AMessage, TLogLevel) override { Lines << AMessage; }
    QStringList Lines;
};

} // namespace

TEST(SysUtilsTexts, ShellOpenWhileElevatedOpensNothingAndLogsTheAddressAsOneShortLine) {
    // The test keeps its own shared pointer, so the lines can still be read after the service has
    // been removed.
    auto log = std::make_shared<TLogLines>();
    TZkServices::Add(ILoggingService::IID, log);
    platform::SetTreatAsElevated(true);
    // The address comes from an ad server: it must not flood the log. One with a line break in it is no
    // address at all, and is refused without a word.
    EXPECT_FALSE(ShellOpen(QStringLiteral("https://ads.example/a?b=") + QString(5000, 'x')));
    EXPECT_FALSE(ShellOpen(QStringLiteral("https://ads.example/a\r\nforged line")));
    EXPECT_FALSE(ShellOpen(QStringLiteral("file:///etc/passwd")));
    // The override and the service are taken back before the ASSERT below, which leaves the test
    // on failure and would skip any later step.
    platform::SetTreatAsElevated(std::nullopt);
    TZkServices::Remove(ILoggingService::IID);
    Log::ReleaseService();

    // Three calls but one line: only the well-formed web address is logged.
    ASSERT_EQ(log->Lines.size(), 1);
    const QString line = log->Lines[0];
    EXPECT_TRUE(line.startsWith(QStringLiteral("Page not opened: the program runs elevated")))
        << line.toStdString();
    // The start of the address is kept, its end is replaced by dots, and the 5024 characters given
    // shrink to a line below 600.
    EXPECT_TRUE(line.contains(QStringLiteral("): https://ads.example/a?b=xxx"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("x..."))) << line.toStdString();
    EXPECT_LT(line.size(), 600);
}

// ---- Debugger output ----------------------------------------------------------------------------------

TEST(SysUtilsDebugOutput, HookCapturesLinesAndEmptyHookRestoresTheSystems) {
    QStringList lines;
    // The hook holds a reference to the local list, so it must be replaced before the list goes
    // out of scope.
    SetDebugOutputHook([&lines](const QString& ALine) { lines << ALine; });
    OutputDebugString(QString::fromUtf8("TDownloader.StartDownload: ä"));
    EXPECT_EQ(lines, QStringList{QString::fromUtf8("TDownloader.StartDownload: ä")});

    SetDebugOutputHook({});
    // Capturing starts only once the hook is gone, as the line should now reach standard error.
    // There it ends with a line break, which the hook did not receive.
    testing::internal::CaptureStderr();
    OutputDebugString(QString::fromUtf8("to the system ä"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the system ä\n");
    // Still one entry, so the old hook was not called for the second line.
    EXPECT_EQ(lines.size(), 1);
}

TEST(SysUtilsDebugOutput, ConcurrentWritersAndHookChanges) {
    // The hook needs no lock of its own: lines arrive one at a time.
    std::vector<QString> lines;
    SetDebugOutputHook([&lines](const QString& ALine) { lines.push_back(ALine); });
    std::atomic<bool> stop{false};
    // Swaps the hook again and again for an equal one that fills the same vector, so a line counts
    // the same whether the old or the new hook gets it.
    std::thread setter([&] {
        while (!stop)
            SetDebugOutputHook([&lines](const QString& ALine) { lines.push_back(ALine); });
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < 200; ++i)
                OutputDebugString(QString("writer %1 line %2").arg(w).arg(i));
        });
    // The writers are joined first, so the hook keeps changing for as long as lines are written.
    // Only then is the setter stopped and the hook cleared, which has to come after the setter's
    // last change.
    for (auto& writer : writers)
        writer.join();
    stop = true;
    setter.join();
    SetDebugOutputHook({});
    // 4 writers with 200 lines each: 800 entries mean that no line was lost or delivered twice
    // during a swap.
    EXPECT_EQ(lines.size(), 800u);
}
