#include "zklib/fmx/proxy_sign_in_dialog.h"

#include <QApplication>

#include "ui_proxy_sign_in_dialog.h"
#include "zklib/fmx/shown_text.h"
#include "zklib/sysutils.h"

namespace zk {

namespace {
std::function<void(TProxySignInDialog&)> GShownHook;
// The prompt wraps here: the dialog stays small on any screen, whatever the language and the host.
constexpr int PromptWidth = 360;
} // namespace

TProxySignInDialog::TProxySignInDialog(const QString& AHostPort, QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TProxySignInDialog>()) {
    FUi->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // A host name from the system's settings can be long: it may break after its dots (an invisible
    // break opportunity), and what still does not fit is cut rather than widen the dialog.
    QString shownHost = ShownText(AHostPort);
    shownHost.replace(u'.', QStringLiteral(".\u200B"));
    //: %s: the proxy server's host and port.
    FUi->lbPrompt->setText(SafeFormat(tr("The proxy server %s asks for a user name and password."), {shownHost}));
    FUi->lbPrompt->setFixedWidth(PromptWidth);
    connect(FUi->btSignIn, &QPushButton::clicked, this, &QDialog::accept);
    connect(FUi->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    FUi->edUserName->setFocus();
}

TProxySignInDialog::~TProxySignInDialog() {
    // The typed password does not outlive the answer in the widgets' buffers.
    FUi->edPassword->clear();
}

TProxyCredential TProxySignInDialog::Credential() const {
    return {FUi->edUserName->text(), FUi->edPassword->text()};
}

void TProxySignInDialog::SetShownHook(std::function<void(TProxySignInDialog&)> AHook) {
    GShownHook = std::move(AHook);
}

bool TProxySignInDialog::Execute(const QString& AHostPort, TProxyCredential& ACredential) {
    TProxySignInDialog dialog(AHostPort, QApplication::activeWindow());
    if (GShownHook)
        GShownHook(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    ACredential = dialog.Credential();
    return true;
}

} // namespace zk
