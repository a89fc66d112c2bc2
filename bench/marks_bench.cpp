// A warning that shows a 1 MiB reply of one letter and combining marks (the most the vendor's reply may
// be): the time from the call to the dialog on the screen and closed, with the cut to 30 marks after a
// base that every outside text passes, against the same box given the whole text (the code before the
// cut: the label and the scrolling area both hold it). Goal: under half a second, so that a hostile
// reply never freezes the window.
//
// Prints one line per kind of marks: result kind=NAME marks=N before_s=S after_s=S (after: median of 5).
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "zklib/fmx/dialog_service.h"

namespace {

constexpr qsizetype ReplyBytes = 1024 * 1024;

// "error|a" and the marks in turn, as UTF-8 up to ReplyBytes, read as the reply is read.
QString Reply(const std::vector<char32_t>& AMarks) {
    QByteArray bytes("error|a");
    for (size_t i = 0;; ++i) {
        const QByteArray mark = QString::fromUcs4(&AMarks[i % AMarks.size()], 1).toUtf8();
        if (bytes.size() + mark.size() > ReplyBytes)
            break;
        bytes += mark;
    }
    return QString::fromUtf8(bytes);
}

double ShowWarning(const QString& AMessage) {
    zk::TDialogService::SetDialogShownHook(
        [](QMessageBox& ABox) { QTimer::singleShot(0, &ABox, [&ABox] { ABox.reject(); }); });
    QElapsedTimer timer;
    timer.start();
    zk::TDialogServiceHelper::ShowWarning(AMessage);
    const double seconds = timer.nsecsElapsed() / 1e9;
    zk::TDialogService::SetDialogShownHook({});
    return seconds;
}

// The box as it was built before the cut: the whole text in the label and in the scrolling area.
double ShowUncut(const QString& AMessage) {
    QElapsedTimer timer;
    timer.start();
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(AMessage);
    auto* text = new QPlainTextEdit(&box);
    text->setReadOnly(true);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setPlainText(AMessage);
    text->setFixedHeight(384);
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
    grid->addWidget(text, row, column, rowSpan, columnSpan);
    label->hide();
    QTimer::singleShot(0, &box, [&box] { box.reject(); });
    box.exec();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool skipBefore = application.arguments().contains(QStringLiteral("--after-only"));
    struct TKind {
        const char* Name;
        std::vector<char32_t> Marks;
    } kinds[] = {
        {"acute", {0x0301}},
        {"mixed", {}},
        // Devanagari, Arabic, Hebrew and Thai marks.
        {"scripts", {0x093C, 0x0941, 0x094D, 0x064B, 0x0651, 0x05B4, 0x05BC, 0x0E31, 0x0E48}},
    };
    for (char32_t mark = 0x0300; mark <= 0x036F; ++mark)
        kinds[1].Marks.push_back(mark);
    for (const TKind& kind : kinds) {
        const QString reply = Reply(kind.Marks);
        const double before = skipBefore ? 0 : ShowUncut(reply);
        std::vector<double> after;
        for (int i = 0; i < 5; ++i)
            after.push_back(ShowWarning(reply));
        std::sort(after.begin(), after.end());
        std::printf("result kind=%s marks=%lld before_s=%.3f after_s=%.4f\n", kind.Name,
                    static_cast<long long>(reply.size() - 7), before, after[2]);
        std::fflush(stdout);
    }
    return 0;
}
