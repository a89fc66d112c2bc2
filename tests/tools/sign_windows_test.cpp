// scripts/sign-windows.sh with a stand-in for osslsigncode first in PATH, which records its arguments
// and its standard input and "signs" by copying its input with a mark appended: what the script hands
// to osslsigncode (never the password on the command line), where the signed file lands, and its
// errors. The real signing is checked under Wine (tests/wine/signed_program_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <QProcess>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path SourceDir() {
    // The checkout's root is a compile-time string; the script and README.md are looked up below
    // it.
    return TESSALY_SOURCE_DIR;
}

// The arguments, environment and input are recorded before FAKE_FAIL is looked at, so a failing
// run leaves them too. Each argument takes a line of its own. The output is truncated before the
// input is read, so the script must name two different files even when it signs in place. The text
// starts right after the parenthesis because "#!" must be the file's first two bytes.
const char* const FakeOsslsigncode = R"sh(#!/bin/sh
printf '%s\n' "$@" >"$FAKE_LOG/args"
env >"$FAKE_LOG/environment"
cat >"$FAKE_LOG/stdin"
[ -z "$FAKE_FAIL" ] || { echo "Failed to parse PKCS#12 file (Wrong password?)" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case $1 in -in) in=$2; shift ;; -out) out=$2; shift ;; esac
  shift
done
{ cat "$in"; printf 'signed'; } >"$out"
)sh";

// ExitCode stays -1 when the script did not end normally. The last three fields stay empty when
// osslsigncode was not called.
struct TRun {
    int ExitCode = -1;
    QString Errors;
    QStringList Arguments; // osslsigncode's
    QString Input;         // its standard input
    QString Environment;   // its environment, "NAME=value" lines
};

class SignWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(FTemp.Path() / "bin");
        fs::create_directories(FTemp.Path() / "log");
        FTemp.WriteFile("bin/osslsigncode", FakeOsslsigncode);
        // The shell runs a program found through PATH only when it is executable.
        fs::permissions(FTemp.Path() / "bin/osslsigncode", fs::perms::owner_all);
        FTemp.WriteFile("program.exe", "MZ program");
        FTemp.WriteFile("vendor.p12", "certificate and key");
        FTemp.WriteFile("password.txt", "pass phrase\n");
    }

    // Runs the script with the settings in AEnvironment (and the stand-in's in PATH).
    TRun Sign(const std::vector<std::pair<QString, QString>>& AEnvironment,
              const QStringList& AArguments = {}) {
        // The test's own environment is the base, so signing settings of the person running it are
        // taken out first; otherwise a row about a missing setting could find one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"TESSALY_SIGN_PKCS12", "TESSALY_SIGN_PASSWORD", "TESSALY_SIGN_PASSWORD_FILE",
                                 "TESSALY_SIGN_TIMESTAMP_URL", "FAKE_FAIL"})
            environment.remove(name);
        environment.insert("PATH", Path("bin") + ":" + environment.value("PATH"));
        environment.insert("FAKE_LOG", Path("log"));
        // The row's settings go in last, so they can put back a name removed above.
        for (const auto& [name, value] : AEnvironment)
            environment.insert(name, value);
        QProcess script;
        script.setProcessEnvironment(environment);
        script.start(QString::fromStdString((SourceDir() / "scripts/sign-windows.sh").string()),
                     AArguments.isEmpty() ? QStringList{Path("program.exe")} : AArguments);
        TRun run;
        // After a time-out or a crash the result keeps its -1, which fails the caller's check of
        // the exit code.
        if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit)
            return run;
        run.ExitCode = script.exitCode();
        run.Errors = QString::fromUtf8(script.readAllStandardError());
        if (fs::exists(FTemp.Path() / "log/args")) {
            // Skipping empty parts drops the piece after the last newline, but it would also drop
            // an argument that is empty.
            run.Arguments =
                QString::fromStdString(FTemp.ReadFile("log/args")).split('\n', Qt::SkipEmptyParts);
            run.Input = QString::fromStdString(FTemp.ReadFile("log/stdin"));
            run.Environment = QString::fromStdString(FTemp.ReadFile("log/environment"));
            // A later call in the same test would otherwise take these logs for its own when its
            // script stops before osslsigncode.
            fs::remove(FTemp.Path() / "log/args");
        }
        return run;
    }

    QString Path(const std::string& AName) const {
        return QString::fromStdString((FTemp.Path() / AName).string());
    }

    // The value after AOption in AArguments; empty when it is not there.
    static QString Option(const QStringList& AArguments, const QString& AOption) {
        const qsizetype at = AArguments.indexOf(AOption);
        // For "-h sha256" the option "-h" gives "sha256". An option in the last place has no value
        // and gives an empty string, the same as a missing one.
        return at >= 0 && at + 1 < AArguments.size() ? AArguments[at + 1] : QString();
    }

    std::vector<std::string> Entries() const { return FTemp.Entries(); }

    testsupport::TTempDir FTemp;
};

TEST_F(SignWindowsTest, HandsOsslsigncodeTheSettingsAndThePasswordOutOfSight) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<QString, QString>> Environment;
        QString ReadPass; // -readpass
        QString Input;    // what osslsigncode reads on its standard input
        QString TimeStamp;
    };
    // With "-" the password comes through standard input, without a newline; with a file only its
    // path is handed over and the input is empty. When both are set, the file wins.
    const TCase cases[] = {
        {"the password in the environment",
         {{"TESSALY_SIGN_PASSWORD", "s3cret pass"}},
         "-",
         "s3cret pass",
         ""},
        {"the password in a file",
         {{"TESSALY_SIGN_PASSWORD_FILE", Path("password.txt")}},
         Path("password.txt"),
         "",
         ""},
        {"a password file and a password in the environment",
         {{"TESSALY_SIGN_PASSWORD_FILE", Path("password.txt")}, {"TESSALY_SIGN_PASSWORD", "s3cret pass"}},
         Path("password.txt"),
         "",
         ""},
        {"a time-stamp server",
         {{"TESSALY_SIGN_PASSWORD", "s3cret pass"},
          {"TESSALY_SIGN_TIMESTAMP_URL", "http://timestamp.example/tsa"}},
         "-",
         "s3cret pass",
         "http://timestamp.example/tsa"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The row before signed this file in place; without a fresh copy the mark would add up
        // from row to row.
        FTemp.WriteFile("program.exe", "MZ program");
        std::vector<std::pair<QString, QString>> environment = c.Environment;
        environment.emplace_back("TESSALY_SIGN_PKCS12", Path("vendor.p12"));
        const TRun run = Sign(environment);
        ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        EXPECT_FALSE(run.Arguments.join(' ').contains("s3cret")) << run.Arguments.join(' ').toStdString();
        // Any process of the same user reads another's environment while it runs.
        EXPECT_FALSE(run.Environment.contains("s3cret")) << run.Environment.toStdString();
        // This keeps the check above honest: an empty record of the environment would also contain
        // no password.
        EXPECT_TRUE(run.Environment.contains("FAKE_LOG=")) << run.Environment.toStdString();
        EXPECT_EQ(Option(run.Arguments, "-pkcs12"), Path("vendor.p12"));
        EXPECT_EQ(Option(run.Arguments, "-readpass"), c.ReadPass);
        EXPECT_EQ(run.Input, c.Input);
        EXPECT_EQ(Option(run.Arguments, "-h"), "sha256");
        EXPECT_EQ(Option(run.Arguments, "-ts"), c.TimeStamp);
        // Both sides are booleans: the script must mention the lack of a time stamp exactly when
        // no server is set.
        EXPECT_EQ(run.Errors.contains("no time stamp"), c.TimeStamp.isEmpty()) << run.Errors.toStdString();
        // Signed in place; nothing left beside it.
        EXPECT_EQ(FTemp.ReadFile("program.exe"), "MZ programsigned");
        EXPECT_EQ(Entries(),
                  (std::vector<std::string>{"bin", "log", "password.txt", "program.exe", "vendor.p12"}));
    }

    // --out leaves the program as it is.
    const TRun run = Sign({{"TESSALY_SIGN_PKCS12", Path("vendor.p12")}, {"TESSALY_SIGN_PASSWORD", "p"}},
                          {"--out", Path("signed.exe"), Path("program.exe")});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    // The one mark here comes from the last row of the table. This run added its own to the copy
    // only, so signed.exe has two.
    EXPECT_EQ(FTemp.ReadFile("program.exe"), "MZ programsigned");
    EXPECT_EQ(FTemp.ReadFile("signed.exe"), "MZ programsignedsigned");
}

TEST_F(SignWindowsTest, SaysWhatIsMissingAndLeavesTheProgramAlone) {
    // A file that does exist, so that its row is refused for where the file lies and not because
    // it cannot be read.
    const fs::path checkoutFile = SourceDir() / "README.md";
    struct TCase {
        const char* Name;
        std::vector<std::pair<QString, QString>> Environment;
        QStringList Arguments;
        int ExitCode;
        const char* Error;
    };
    // The rows share these two settings, so that each one lacks or spoils just the setting it is
    // about.
    const std::pair<QString, QString> p12{"TESSALY_SIGN_PKCS12", Path("vendor.p12")};
    const std::pair<QString, QString> password{"TESSALY_SIGN_PASSWORD", "p"};
    // The script's own refusals end with 2; a failure of osslsigncode ends with 1, and its message
    // must come through. Empty arguments stand for program.exe.
    const TCase cases[] = {
        {"no certificate", {password}, {}, 2, "TESSALY_SIGN_PKCS12 is not set"},
        {"a certificate file that is not there",
         {{"TESSALY_SIGN_PKCS12", Path("none.p12")}, password},
         {},
         2,
         "cannot read the PKCS#12 file"},
        {"a certificate in the checkout",
         {{"TESSALY_SIGN_PKCS12", QString::fromStdString(checkoutFile.string())}, password},
         {},
         2,
         "lies in the checkout"},
        {"no password", {p12}, {}, 2, "no password for"},
        {"a password file that is not there",
         {p12, {"TESSALY_SIGN_PASSWORD_FILE", Path("none.txt")}},
         {},
         2,
         "cannot read the password file"},
        {"a time-stamp address that is not http(s)",
         {p12, password, {"TESSALY_SIGN_TIMESTAMP_URL", "file:///etc/passwd"}},
         {},
         2,
         "not an http(s) address"},
        {"no program", {p12, password}, {Path("none.exe")}, 2, "no program to sign"},
        {"osslsigncode failing (a wrong password)",
         {p12, password, {"FAKE_FAIL", "1"}},
         {},
         1,
         "Wrong password?"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Sign(c.Environment, c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_TRUE(run.Errors.contains(QString::fromLatin1(c.Error))) << run.Errors.toStdString();
        // The program is not written anew between rows, so a change made by one would show in
        // those after it as well.
        EXPECT_EQ(FTemp.ReadFile("program.exe"), "MZ program");
        // The last row gets as far as osslsigncode, so an unfinished output must not stay behind
        // either.
        EXPECT_EQ(Entries(),
                  (std::vector<std::string>{"bin", "log", "password.txt", "program.exe", "vendor.p12"}));
    }
}

} // namespace
