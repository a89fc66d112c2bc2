/*
 * Keeps the program's log in memory as time-stamped lines and hands out copies of them. Messages
 * reach the service registered by RegisterLoggingService, while LogLines finds the same object
 * through GOwner. GOwnerLock guards that pointer and FLogCritical guards the lines.
 */
#include "miniinstaller/log.h"

#include <QDateTime>

#include "zklib/services.h"

namespace mi {

namespace {

// The service whose lines LogLines() shows.
std::mutex GOwnerLock;
// Not owning: the constructor sets it and the destructor clears it, so it never outlives the
// service.
TQpLoggingService* GOwner = nullptr;

QString TwoDigits(int AValue) {
    return QString::number(AValue).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Takes the character right after the first run of h or H: "HH.mm" gives '.', "h:mm AP" gives ':'.
// A letter, digit, space or quote there is no usable separator and gives ':'.
QChar LocaleTimeSeparator(const QLocale& ALocale) {
    const QString format = ALocale.timeFormat(QLocale::ShortFormat);
    qsizetype i = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (i < 0)
        return QLatin1Char(':');
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
        ++i;
    if (i >= format.size())
        return QLatin1Char(':');
    const QChar separator = format[i];
    if (separator.isLetterOrNumber() || separator.isSpace() || separator == QLatin1Char('\''))
        return QLatin1Char(':');
    return separator;
}

TQpLoggingService::TQpLoggingService()
    : FTimeSeparator(LocaleTimeSeparator(QLocale::system())), FLogLines(std::make_unique<QStringList>()) {
    std::lock_guard lock(GOwnerLock);
    GOwner = this;
}

TQpLoggingService::~TQpLoggingService() {
    std::lock_guard lock(GOwnerLock);
    // A service created later may have taken the place; its registration must survive this one's
    // end.
    if (GOwner == this)
        GOwner = nullptr;
}

zk::IInterface* TQpLoggingService::QueryInterface(const zk::TGUID& AIID) {
    if (AIID == zk::ILoggingService::IID)
        return static_cast<zk::ILoggingService*>(this);
    return nullptr;
}

void TQpLoggingService::Log(const QString& AMessage, zk::TLogLevel /*ALevel*/) {
    std::lock_guard lock(FLogCritical);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    QString line;
    // 26 is the fixed part: 10 for the date, 1 space, 12 for the time, 3 for " - ".
    line.reserve(26 + AMessage.size());
    line += TwoDigits(date.day()) + QLatin1Char('.') + TwoDigits(date.month()) + QLatin1Char('.') +
            QString::number(date.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char(' ');
    line += TwoDigits(time.hour()) + FTimeSeparator + TwoDigits(time.minute()) + FTimeSeparator +
            TwoDigits(time.second()) + FTimeSeparator +
            QString::number(time.msec()).rightJustified(3, QLatin1Char('0'));
    line += QStringLiteral(" - ") + AMessage;
    FLogLines->append(line);
}

QStringList TQpLoggingService::Lines() const {
    std::lock_guard lock(FLogCritical);
    return *FLogLines;
}

QStringList LogLines() {
    // Held during the copy, so the destructor, which needs this lock, cannot free the lines
    // meanwhile. Lines() takes FLogCritical second; Log takes only that one, so the two cannot
    // deadlock.
    std::lock_guard lock(GOwnerLock);
    return GOwner ? GOwner->Lines() : QStringList();
}

void RegisterLoggingService() {
    zk::TZkServices::Add(zk::ILoggingService::IID, std::make_shared<TQpLoggingService>());
    // The service is already registered here, so a failure of this first line leaves logging in
    // place.
    try {
        zk::Log::i(zk::OwnExeFileName() + QLatin1Char(' ') + zk::VersionToText(zk::OwnFileVersion()) +
                   QStringLiteral(" Initialization"));
    } catch (const std::exception& E) {
        zk::OutputDebugString(zk::ExceptionMessage(E));
    }
}

void UnregisterLoggingService() {
    zk::TZkServices::Remove(zk::ILoggingService::IID);
    zk::Log::ReleaseService();
}

} // namespace mi
