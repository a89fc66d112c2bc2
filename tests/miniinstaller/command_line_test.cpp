/*
 * Checks how the installer's command line is parsed: each row of a table goes through Parse and
 * the four resulting fields are compared, then the window title is checked in both modes. Parse is
 * static and gets the whole argument list, program name first, so no state passes between cases.
 */
#include "miniinstaller/command_line.h"

#include <gtest/gtest.h>

namespace {

using mi::TInstallerCommandLine;

TEST(CommandLineTest, DecidesTheModeAndReadsTheUpdateArguments) {
    struct TCase {
        const char* Name;
        QStringList Arguments; // after the program
        // True needs at least four arguments after the program, the switch first. Otherwise the
        // other fields stay empty or 0, even if a link was given.
        bool UpdateMode;
        // The marker is appended unless already there in exactly this case, so the capitals row
        // ends up with both.
        QString Link;
        // "2.5" becomes "v2.5"; an empty version or "unknown" in any case gives an empty text.
        QString Version;
        // Text that is not wholly a number gives 0: "12ab" is not read as 12.
        int64_t Window;
    };
    const QString link = "https://dl.example.com/get?id=7";
    const QString marked = link + "&mini_installer=1";
    const TCase cases[] = {
        {"no arguments", {}, false, "", "", 0},
        {"three arguments", {"/update", link, "2.5"}, false, "", "", 0},
        {"other switch", {"/install", link, "2.5", "1312"}, false, "", "", 0},
        {"switch not first", {link, "/update", "2.5", "1312"}, false, "", "", 0},
        {"update", {"/update", link, "2.5", "1312"}, true, marked, "v2.5", 1312},
        {"capitals", {"/UPDATE", link, "2.5", "1312"}, true, marked, "v2.5", 1312},
        {"longer switch", {"/update-now", link, "2.5", "1312"}, true, marked, "v2.5", 1312},
        {"extra arguments", {"/update", link, "2.5", "1312", "more"}, true, marked, "v2.5", 1312},
        {"unknown version", {"/update", link, "Unknown", "0"}, true, marked, "", 0},
        {"unknown in capitals", {"/update", link, "UNKNOWN", ""}, true, marked, "", 0},
        {"empty version", {"/update", link, "", "abc"}, true, marked, "", 0},
        {"handle with letters", {"/update", link, "3", "12ab"}, true, marked, "v3", 0},
        {"marked link", {"/update", marked, "3", "7"}, true, marked, "v3", 7},
        {"marker in capitals",
         {"/update", link + "&MINI_INSTALLER=1", "3", "7"},
         true,
         link + "&MINI_INSTALLER=1&mini_installer=1",
         "v3",
         7},
        {"empty link", {"/update", "", "3", "7"}, true, "&mini_installer=1", "v3", 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The program name makes a four-argument row a list of five.
        const auto commandLine = TInstallerCommandLine::Parse(QStringList{"setup.exe"} + c.Arguments);
        EXPECT_EQ(commandLine.UpdateMode, c.UpdateMode);
        EXPECT_EQ(commandLine.DownloadLink, c.Link);
        EXPECT_EQ(commandLine.VersionText, c.Version);
        EXPECT_EQ(commandLine.WindowHandle, c.Window);
    }
}

TEST(CommandLineTest, TitleFollowsTheMode) {
    EXPECT_EQ(TInstallerCommandLine::Parse({"setup.exe"}).Title("Tessaly"), "Tessaly Installation");
    EXPECT_EQ(TInstallerCommandLine::Parse({"setup.exe", "/update", "l", "v", "1"}).Title("Tessaly"),
              "Update - Tessaly");
}

// Here even the program name is absent, so Parse must not assume a first element.
TEST(CommandLineTest, NoArgumentsAtAllIsNormalMode) {
    EXPECT_FALSE(TInstallerCommandLine::Parse({}).UpdateMode);
}

} // namespace
