#pragma once
// Shared pieces of the fuzzers: the headless application object, quiet debugger output, the input as
// text, and the fuzzers' own checks.
//
// A failed check prints what failed and aborts, so that libFuzzer keeps the input as a crash. Window
// thread only (the fuzzers run everything on the main thread).

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fuzz {

// Creates the process's QApplication once (offscreen, with a private runtime folder), for fuzzers that
// reach Qt Gui or Widgets.
void EnsureApplication();
// Drops the debugger output (the label's markup diagnostics and the like), which would flood the log.
void QuietDebugOutput();

QByteArray BytesOf(const uint8_t* AData, size_t ASize);
// UTF-8, except after the bytes FF FE: then UTF-16 code units, little-endian, lone surrogates included.
QString TextOf(const QByteArray& ABytes);
// ABytes split at every NUL byte, each part read by TextOf.
QStringList PartsOf(const QByteArray& ABytes);

// From now on connections go to 127.0.0.1:APort only (every fuzzer connects to loopback addresses only).
void RestrictConnectionsTo(int APort);

[[noreturn]] void Fail(const char* ACheck, const char* AFile, int ALine, const QString& ADetail);

} // namespace fuzz

#define FUZZ_CHECK(ACondition, ADetail)                                                                      \
    do {                                                                                                     \
        if (!(ACondition))                                                                                   \
            ::fuzz::Fail(#ACondition, __FILE__, __LINE__, (ADetail));                                        \
    } while (false)
