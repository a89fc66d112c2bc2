// The proxy sign-in dialog as a user meets it (headless): its title, prompt and fields, the focus in the
// user name, the masked password, Enter for "Sign in" and Escape for Cancel, and a size that fits a
// 1024 x 768 screen whatever the proxy's name.
#include "zklib/fmx/proxy_sign_in_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zk;

namespace {

// Runs Execute with AAnswer played on the dialog once it is up; what the user saw and the outcome.
struct TRun {
    bool Given = false;
    TProxyCredential Credential;
    QString Title, Prompt, FocusName;
    QLineEdit::EchoMode PasswordEcho = QLineEdit::Normal;
    QString DefaultButton;
    QSize Size;
};
TRun ShowAndAnswer(const QString& AHostPort, const std::function<void(TProxySignInDialog&)>& AAnswer) {
    TRun run;
    TProxySignInDialog::SetShownHook([&](TProxySignInDialog& ADialog) {
        QTimer::singleShot(0, &ADialog, [&run, &ADialog, AAnswer] {
            run.Title = ADialog.windowTitle();
            run.Prompt = ADialog.findChild<QLabel*>("lbPrompt")->text();
            run.FocusName = ADialog.focusWidget() ? ADialog.focusWidget()->objectName() : QString();
            run.PasswordEcho = ADialog.findChild<QLineEdit*>("edPassword")->echoMode();
            for (QPushButton* button : ADialog.findChildren<QPushButton*>())
                if (button->isDefault())
                    run.DefaultButton = button->text();
            run.Size = ADialog.frameGeometry().size();
            AAnswer(ADialog);
        });
    });
    run.Given = TProxySignInDialog::Execute(AHostPort, run.Credential);
    TProxySignInDialog::SetShownHook({});
    return run;
}

void Type(TProxySignInDialog& ADialog, const QString& AUser, const QString& APassword) {
    QTest::keyClicks(ADialog.focusWidget(), AUser);
    QTest::keyClick(ADialog.focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(ADialog.focusWidget(), APassword);
    QTest::keyClick(ADialog.findChild<QLineEdit*>("edPassword"), Qt::Key_Return);
}

} // namespace

TEST(ProxySignInDialogTest, EnterSignsInWithWhatWasTyped) {
    const TRun run = ShowAndAnswer("proxy.corp:3128", [](TProxySignInDialog& ADialog) { Type(ADialog, "alice", "s3cret pw"); });
    EXPECT_TRUE(run.Given);
    EXPECT_EQ(run.Credential.UserName, "alice");
    EXPECT_EQ(run.Credential.Password, "s3cret pw");
    EXPECT_EQ(run.Title, "Proxy sign-in");
    EXPECT_EQ(QString(run.Prompt).remove(QChar(0x200B)), "The proxy server proxy.corp:3128 asks for a user name and password.");
    EXPECT_EQ(run.FocusName, "edUserName");
    EXPECT_EQ(run.PasswordEcho, QLineEdit::Password);
    EXPECT_EQ(run.DefaultButton, "Sign in");
}

TEST(ProxySignInDialogTest, EscapeAndCancelGiveNothing) {
    const std::function<void(TProxySignInDialog&)> answers[] = {
        [](TProxySignInDialog& ADialog) {
            QTest::keyClicks(ADialog.focusWidget(), "alice");
            QTest::keyClick(&ADialog, Qt::Key_Escape);
        },
        [](TProxySignInDialog& ADialog) {
            QTest::mouseClick(ADialog.findChild<QPushButton*>("btCancel"), Qt::LeftButton);
        },
    };
    for (const auto& answer : answers) {
        const TRun run = ShowAndAnswer("p:1", answer);
        EXPECT_FALSE(run.Given);
        EXPECT_TRUE(run.Credential.UserName.isEmpty());
    }
}

TEST(ProxySignInDialogTest, ALongProxyNameKeepsTheDialogSmall) {
    QString longName;
    for (int i = 0; i < 5; ++i)
        longName += QString(60, QChar(u'a' + i)) + u'.';
    longName += QStringLiteral("corp:3128");
    const TRun run = ShowAndAnswer(longName, [](TProxySignInDialog& ADialog) { ADialog.reject(); });
    EXPECT_LE(run.Size.width(), 1024);
    EXPECT_LE(run.Size.height(), 768);
}
