#pragma once
// Zk.FMX.ProxySignInDialog: asks for the user name and password of a proxy that refuses the program.
//
// Window thread only. Modal over the active window; "Sign in" is the default button (Enter), Cancel
// and Escape close it without credentials; the focus starts in the user name. The password is masked,
// and nothing typed here is logged or kept by the dialog once it has been answered. Its size is fixed
// by its content: the prompt wraps at a width that fits any screen.

#include <functional>
#include <memory>

#include <QDialog>
#include <QString>

#include "zklib/proxy_credentials.h"

namespace Ui {
class TProxySignInDialog;
}

namespace zk {

class TProxySignInDialog : public QDialog {
    Q_OBJECT

public:
    // AHostPort: the proxy, shown in the prompt.
    explicit TProxySignInDialog(const QString& AHostPort, QWidget* AParent = nullptr);
    ~TProxySignInDialog() override;

    // Shows the dialog and waits for the answer; true with the typed credentials after "Sign in".
    static bool Execute(const QString& AHostPort, TProxyCredential& ACredential);
    // Tests: called with every sign-in dialog right before it is shown; an empty hook removes it.
    static void SetShownHook(std::function<void(TProxySignInDialog&)> AHook);

    TProxyCredential Credential() const;

private:
    std::unique_ptr<Ui::TProxySignInDialog> FUi;
};

} // namespace zk
