/*
 * Checks the installer's log from the caller's side: the tests register the logging service, write
 * through zk::Log and read the stored lines back with mi::LogLines. Registration itself leaves a
 * start-up line at index 0, so tests that look at their own messages skip it with mid(1). The
 * service is shared by the whole process, which is why the fixture unregisters it after each test.
 * Lines are matched against a pattern built from the system locale's time separator, because the
 * time stamp follows that locale.
 */
#include "miniinstaller/log.h"

#include <thread>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include "zklib/services.h"

namespace {

// "dd.mm.yyyy hh:nn:ss:zzz - message" with the locale's time separator.
QRegularExpression LinePattern(const QString& AMessage) {
    // Escaped because the separator can be a dot, as for fi_FI, and a bare dot would match any
    // character. AMessage goes in as a pattern, so callers escape literal text themselves; the
    // date is group 1 and their own groups start at 2.
    const QString sep = QRegularExpression::escape(mi::LocaleTimeSeparator(QLocale::system()));
    return QRegularExpression(
        QString("^(\\d{2}\\.\\d{2}\\.\\d{4}) \\d{2}%1\\d{2}%1\\d{2}%1\\d{3} - %2$").arg(sep, AMessage));
}

TEST(LogTimeSeparatorTest, ComesFromTheLocaleTimeFormat) {
    struct TCase {
        const char* Locale;
        QChar Separator;
    };
    const TCase cases[] = {{"C", ':'}, {"en_US", ':'}, {"de_DE", ':'}, {"fi_FI", '.'}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Locale);
        EXPECT_EQ(mi::LocaleTimeSeparator(QLocale(c.Locale)), c.Separator)
            << QLocale(c.Locale).timeFormat(QLocale::ShortFormat).toStdString();
    }
}

class LogServiceTest : public ::testing::Test {
protected:
    // Also runs after the test that has already unregistered the service, so a second call has to
    // be harmless.
    void TearDown() override { mi::UnregisterLoggingService(); }
};

TEST_F(LogServiceTest, StartUpLineFollowsOnlyTheRegistration) {
    // Must not be held back and added at registration: the count of 2 below leaves no room for it.
    zk::Log::i("before the service");
    mi::RegisterLoggingService();
    zk::Log::w("after");

    const QStringList lines = mi::LogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // The test program carries no version block, so its version is 0.0.
    const QString first = QRegularExpression::escape(zk::OwnExeFileName() + " 0.0 Initialization");
    EXPECT_TRUE(LinePattern(first).match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(LinePattern("after").match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST_F(LogServiceTest, StampsTheCurrentDateAndKeepsEveryLevel) {
    mi::RegisterLoggingService();
    // The date is read before and after the writes, so a run across midnight accepts either day.
    const QString before = QDate::currentDate().toString("dd.MM.yyyy");
    for (zk::TLogLevel level : {1, 5, 0, -1, 99})
        zk::Log::d("level %d", {level});
    const QString after = QDate::currentDate().toString("dd.MM.yyyy");

    const QStringList lines = mi::LogLines().mid(1);
    ASSERT_EQ(lines.size(), 5);
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        const auto match = LinePattern("level -?\\d+").match(line);
        ASSERT_TRUE(match.hasMatch());
        EXPECT_TRUE(match.captured(1) == before || match.captured(1) == after);
    }
}

TEST_F(LogServiceTest, TwoThreadsLeaveTwoThousandCompleteLines) {
    mi::RegisterLoggingService();
    auto writer = [](const QString& AName) {
        for (int i = 0; i < 1000; ++i)
            zk::Log::i(AName + " message " + QString::number(i) + " end");
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();

    const QStringList lines = mi::LogLines().mid(1);
    ASSERT_EQ(lines.size(), 2000);
    const QRegularExpression pattern = LinePattern("([ab]) message (\\d+) end");
    // The number expected next from a and from b. The two threads may interleave freely, but the
    // lines of one thread must keep their order without gaps or repeats.
    int next[2] = {0, 0};
    for (const QString& line : lines) {
        const auto match = pattern.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        int& expected = next[match.captured(2) == "a" ? 0 : 1];
        EXPECT_EQ(match.captured(3).toInt(), expected++);
    }
    EXPECT_EQ(next[0], 1000);
    EXPECT_EQ(next[1], 1000);
}

TEST_F(LogServiceTest, ShutdownFreesTheServiceAndItsLines) {
    mi::RegisterLoggingService();
    ASSERT_EQ(mi::LogLines().size(), 1);
    mi::UnregisterLoggingService();
    EXPECT_TRUE(mi::LogLines().isEmpty());
    zk::IInterfacePtr service;
    EXPECT_FALSE(zk::TZkServices::Supports(zk::ILoggingService::IID, service));
    zk::Log::i("dropped"); // no service: nothing happens
    EXPECT_TRUE(mi::LogLines().isEmpty());
}

} // namespace
