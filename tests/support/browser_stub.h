#pragma once
// Stands in for the user's browser while it lives: a fake "xdg-open" first on PATH records every
// address the program asks it to open, one per line. POSIX only (the program opens web pages through
// xdg-open there). Window thread only; restores PATH when it ends.

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class TBrowserStub {
public:
    TBrowserStub();
    ~TBrowserStub();
    TBrowserStub(const TBrowserStub&) = delete;
    TBrowserStub& operator=(const TBrowserStub&) = delete;

    // The addresses opened so far, in the order the stub ran.
    QStringList Opened() const;
    // Waits (processing window events) until ACount addresses were opened; false after ATimeoutMs.
    bool WaitForOpened(int ACount, int ATimeoutMs = 10000) const;

private:
    QTemporaryDir FDir;
    QByteArray FOldPath;
};

} // namespace testsupport
