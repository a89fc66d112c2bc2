// The dialog service's boxes on a 1024 x 768 screen (the offscreen platform's screen set to that size;
// a second run does the same at a scale factor of 2): a message as long as a proxy's error page keeps
// the dialog's frame and buttons on the screen, its text whole in a scrolling area that can be copied,
// and Enter or a click on the button closes it, in every shipped language.
#include "zklib/fmx/dialog_service.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/translations.h"
#include "zklib/classes.h"

namespace {

using namespace zk;

constexpr int ScreenWidth = 1024, ScreenHeight = 768;

// About 4 KB of HTML, as a proxy answers a request it refuses.
QString ProxyErrorPage() {
    QString page = QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>"
                                  "<title>ERROR: The requested URL could not be retrieved</title></head>\n"
                                  "<body id=\"ERR_CACHE_ACCESS_DENIED\">\n");
    while (page.size() < 4096)
        page += QStringLiteral("<p>The following error was encountered while trying to retrieve the URL: "
                               "<a href=\"https://vendor.example/dl/action.php\">https://vendor.example/dl/"
                               "action.php</a></p>\n");
    return page + QStringLiteral("</body></html>\n");
}

// What the dialog showed, and how it went.
struct TShown {
    QRect Frame, Area;
    std::vector<QRect> Buttons; // on the screen
    bool HasText = false;       // the scrolling text area
    bool TextReadOnly = false;
    QString TextShown;
    bool LabelVisible = false;
    QString LabelText;
    bool ClosedByTheUser = true;
};

// Shows the dialog that AShow brings up; once it is on the screen notes what it shows, then AAnswer
// answers it as a user would. A dialog that the answer did not close is closed after 2 s.
TShown ShowAndAnswer(const std::function<void()>& AShow, const std::function<void(QMessageBox&)>& AAnswer) {
    TShown shown;
    TDialogService::SetDialogShownHook([&](QMessageBox& ABox) {
        QTimer::singleShot(0, &ABox, [&] {
            shown.Frame = ABox.frameGeometry();
            shown.Area = ABox.screen()->availableGeometry();
            for (const QAbstractButton* button : ABox.buttons())
                shown.Buttons.emplace_back(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (const auto* text = ABox.findChild<QPlainTextEdit*>()) {
                shown.HasText = true;
                shown.TextReadOnly = text->isReadOnly();
                shown.TextShown = text->toPlainText();
            }
            const auto* label = ABox.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shown.LabelVisible = label->isVisible();
            shown.LabelText = label->text();
            AAnswer(ABox);
        });
        QTimer::singleShot(2000, &ABox, [&] {
            shown.ClosedByTheUser = false;
            ABox.reject();
        });
    });
    AShow();
    TDialogService::SetDialogShownHook({});
    return shown;
}

void PressKey(QMessageBox& ABox, Qt::Key AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
    QWidget* target = ABox.focusWidget() ? ABox.focusWidget() : &ABox;
    QTest::keyClick(target, AKey, AModifiers);
}

void ExpectOnTheScreen(const TShown& AShown) {
    EXPECT_TRUE(AShown.Area.contains(AShown.Frame))
        << "frame " << AShown.Frame.x() << "," << AShown.Frame.y() << " " << AShown.Frame.width() << "x"
        << AShown.Frame.height() << " on " << AShown.Area.width() << "x" << AShown.Area.height();
    EXPECT_FALSE(AShown.Buttons.empty());
    for (const QRect& button : AShown.Buttons)
        EXPECT_TRUE(AShown.Area.contains(button));
}

TEST(DialogServiceFitTest, TheScreenIs1024By768) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(screen->geometry().size() * screen->devicePixelRatio(), QSize(ScreenWidth, ScreenHeight));
    EXPECT_EQ(screen->devicePixelRatio(),
              qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
}

// The page in a warning: on the screen, the text whole in a read-only area; Enter and a click close it.
TEST(DialogServiceFitTest, AWarningWithAWholeWebPageFitsTheScreen) {
    const QString page = ProxyErrorPage();
    ASSERT_GE(page.size(), 4096);
    const struct {
        const char* Name;
        QString Message;
        std::function<void(QMessageBox&)> Close;
    } cases[] = {
        {"Enter", page, [](QMessageBox& ABox) { PressKey(ABox, Qt::Key_Return); }},
        {"a click", page,
         [](QMessageBox& ABox) { QTest::mouseClick(ABox.button(QMessageBox::Ok), Qt::LeftButton); }},
        {"one word of 4 KB", QString(4096, u'x'),
         [](QMessageBox& ABox) { QTest::mouseClick(ABox.button(QMessageBox::Ok), Qt::LeftButton); }},
        {"Enter in the text", page,
         [](QMessageBox& ABox) {
             auto* text = ABox.findChild<QPlainTextEdit*>();
             QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
             PressKey(ABox, Qt::Key_Return);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TShown shown = ShowAndAnswer([&] { TDialogServiceHelper::ShowWarning(c.Message); }, c.Close);
        EXPECT_TRUE(shown.ClosedByTheUser);
        ExpectOnTheScreen(shown);
        EXPECT_TRUE(shown.HasText);
        EXPECT_EQ(shown.TextShown, c.Message);
        EXPECT_FALSE(shown.LabelVisible);
    }
}

// A reply of one letter and half a million accents (a megabyte as the server sends it), which would
// hold the window thread for seconds while it is shaped: the dialog shows the letter with 30 of them,
// short enough for the label.
TEST(DialogServiceFitTest, AWarningWithAMegabyteOfAccentsShowsThirty) {
    const QString reply =
        QStringLiteral("error|a") + QString(512 * 1024, QChar(0x0301)) + QStringLiteral(".");
    const TShown shown = ShowAndAnswer([&] { TDialogServiceHelper::ShowWarning(reply); },
                                       [](QMessageBox& ABox) { PressKey(ABox, Qt::Key_Return); });
    EXPECT_TRUE(shown.ClosedByTheUser);
    ExpectOnTheScreen(shown);
    EXPECT_TRUE(shown.LabelVisible);
    EXPECT_FALSE(shown.HasText);
    EXPECT_TRUE(shown.LabelText ==
                QStringLiteral("error|a") + QString(30, QChar(0x0301)) + QStringLiteral("."));
}

// The text can be selected and copied from the keyboard.
TEST(DialogServiceFitTest, TheLongTextCanBeSelectedAndCopied) {
    const QString page = ProxyErrorPage();
    QString copied;
    const TShown shown = ShowAndAnswer([&] { TDialogServiceHelper::ShowError(page); },
                                       [&](QMessageBox& ABox) {
                                           QGuiApplication::clipboard()->clear();
                                           ABox.findChild<QPlainTextEdit*>()->setFocus();
                                           PressKey(ABox, Qt::Key_A, Qt::ControlModifier);
                                           PressKey(ABox, Qt::Key_C, Qt::ControlModifier);
                                           copied = QGuiApplication::clipboard()->text();
                                           PressKey(ABox, Qt::Key_Escape);
                                       });
    EXPECT_TRUE(shown.ClosedByTheUser);
    EXPECT_TRUE(shown.TextReadOnly);
    EXPECT_EQ(copied, page);
}

// A question with the page keeps its Yes and No in reach; a short message stays in the label.
TEST(DialogServiceFitTest, QuestionsAndShortMessages) {
    bool answer = false;
    TShown shown = ShowAndAnswer(
        [&] { answer = TDialogServiceHelper::ShowConfirm(ProxyErrorPage()); },
        [](QMessageBox& ABox) { QTest::mouseClick(ABox.button(QMessageBox::Yes), Qt::LeftButton); });
    EXPECT_TRUE(answer);
    EXPECT_TRUE(shown.ClosedByTheUser);
    ExpectOnTheScreen(shown);
    EXPECT_EQ(shown.Buttons.size(), 2u);
    EXPECT_TRUE(shown.HasText);

    // A link in a short reply is one long word, which the label takes as before.
    for (const QString& message :
         {QStringLiteral("Unable to download installer."),
          QStringLiteral("Success|Tessaly 2.5.0|https://dl.vendor.example/download/tessaly-setup.exe?"
                         "product_id=475&channel=stable")}) {
        SCOPED_TRACE(message.toStdString());
        shown = ShowAndAnswer([&] { TDialogServiceHelper::ShowInfo(message); },
                              [](QMessageBox& ABox) { PressKey(ABox, Qt::Key_Return); });
        EXPECT_TRUE(shown.ClosedByTheUser);
        ExpectOnTheScreen(shown);
        EXPECT_FALSE(shown.HasText);
        EXPECT_TRUE(shown.LabelVisible);
    }
}

// The program's own texts in every shipped language (long words, scripts without spaces) around the
// page, and alone.
TEST(DialogServiceFitTest, EveryLanguageFits) {
    QStringList languages = app::ShippedLanguages();
    languages.prepend(QString());
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(app::InstallTranslations(language));
        const QString hint = QCoreApplication::translate(
            "TfmBaseMainForm", "If you are using some antivirus program try to turn it off until download is "
                               "complete.");
        const QString question =
            QCoreApplication::translate("TfmBaseMainForm", "Are you sure you want to exit setup?");
        for (const QString& message : {ProxyErrorPage() + QStringLiteral("\r\n") + hint, hint}) {
            const TShown shown = ShowAndAnswer([&] { TDialogServiceHelper::ShowWarning(message); },
                                               [](QMessageBox& ABox) { PressKey(ABox, Qt::Key_Return); });
            EXPECT_TRUE(shown.ClosedByTheUser);
            ExpectOnTheScreen(shown);
        }
        const TShown shown = ShowAndAnswer([&] { TDialogServiceHelper::ShowConfirm(question); },
                                           [](QMessageBox& ABox) { PressKey(ABox, Qt::Key_Escape); });
        EXPECT_TRUE(shown.ClosedByTheUser);
        ExpectOnTheScreen(shown);
    }
    app::InstallTranslations(QString());
}

} // namespace

// The offscreen platform's screen is made 1024 x 768 (its configuration file), whatever the caller's
// QT_QPA_PLATFORM says; QT_SCALE_FACTOR, when set, scales it as on a high-DPI screen.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    const QString config = folder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2}]}")
                   .arg(ScreenWidth)
                   .arg(ScreenHeight)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    }
    QApplication application(argc, argv);
    zk::InstallMainThreadDispatcher();
    return RUN_ALL_TESTS();
}
