#include "support/browser_stub.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "platform/platform.h"

namespace testsupport {

TBrowserStub::TBrowserStub() : FOldPath(qgetenv("PATH")) {
    QFile script(FDir.filePath(QStringLiteral("xdg-open")));
    if (script.open(QIODevice::WriteOnly)) {
        // One short append per address: a reader never sees half a line.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n")
                         .arg(FDir.filePath(QStringLiteral("opened.txt")))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(FDir.path()) + ':' + FOldPath);
    // The tests run as root, which opens no pages; the stub is the browser of a user who is not.
    platform::SetTreatAsElevated(false);
}

TBrowserStub::~TBrowserStub() {
    qputenv("PATH", FOldPath);
    platform::SetTreatAsElevated(std::nullopt);
}

QStringList TBrowserStub::Opened() const {
    QFile file(FDir.filePath(QStringLiteral("opened.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool TBrowserStub::WaitForOpened(int ACount, int ATimeoutMs) const {
    return QTest::qWaitFor([&] { return Opened().size() >= ACount; }, ATimeoutMs);
}

} // namespace testsupport
