#pragma once
// Zk.FMX.DialogService: message dialogs on QMessageBox, the dialog service's preferred mode, and the
// helper's synchronous dialog and one-line shortcuts.
//
// Every message is shown as plain text: markup in it is displayed as written, never as a link or image.
// No dialog is taller or wider than the screen's available area: a message too long for it (a whole
// web page) is shown whole in a scrolling read-only text area that can be selected and copied.
//
// Window thread only. Nothing raises: a dialog closed without a button (Escape, the close box) yields
// the modal result of the button that Qt treats as its escape button, or mrCancel. While a dialog is
// open the window thread keeps dispatching events (the dialog's own loop, or MessageDialogSync's wait),
// so timers and progress of the window go on.

#include <cstdint>
#include <functional>
#include <initializer_list>

#include <QString>

class QMessageBox;

namespace zk {

// The toolkit's modal results, numbered as dialogs and buttons report them.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                              mrYes = 6, mrNo = 7, mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11,
                              mrAll = 12, mrNoToAll = 13, mrYesToAll = 14;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

// A set of buttons.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> AButtons) {
        for (TMsgDlgBtn button : AButtons)
            FBits |= Bit(button);
    }
    constexpr bool Contains(TMsgDlgBtn AButton) const { return (FBits & Bit(AButton)) != 0; }

private:
    static constexpr uint32_t Bit(TMsgDlgBtn AButton) { return 1u << static_cast<int>(AButton); }
    uint32_t FBits = 0;
};

// The modal result that a button gives when it is pressed (mbOK gives mrOk, mbNo gives mrNo, ...).
TModalResult ModalResultOf(TMsgDlgBtn AButton);

using TInputCloseDialogProc = std::function<void(TModalResult AResult)>;

// The platform's dialog service.
class TDialogService {
public:
    // Platform: modal on the desktop. Sync: modal, the close callback has run when MessageDialog
    // returns. Async: MessageDialog returns at once; the callback runs when the user answers.
    enum class TPreferredMode { Platform, Async, Sync };

    TDialogService() = delete;
    static TPreferredMode PreferredMode();
    static void SetPreferredMode(TPreferredMode AMode);

    // Shows a QMessageBox over the active window: the dialog type's icon and title, the text, the
    // buttons (in their fixed order) and the default button. AHelpContext is accepted and not used.
    // ACloseDialogProc, when given, receives the modal result.
    static void MessageDialog(const QString& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
                              TMsgDlgBtn ADefaultButton, int AHelpContext,
                              const TInputCloseDialogProc& ACloseDialogProc);

    // Tests: called with every dialog right before it is shown (and shown modally when the mode says
    // so). A test answers it as a user would, for example by scheduling a click on one of its buttons.
    // An empty hook removes it.
    static void SetDialogShownHook(std::function<void(QMessageBox&)> AHook);
};

class TDialogServiceHelper {
public:
    TDialogServiceHelper() = delete;
    // Sets the preferred mode to Sync for the rest of the run, shows the dialog and returns the modal
    // result of the button pressed, after the user has answered.
    static TModalResult MessageDialogSync(const QString& AMessage, TMsgDlgType ADialogType,
                                          TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton);
    // Information, error and warning with an OK button, without a close callback or a wait of their own.
    static void ShowInfo(const QString& AMessage);
    static void ShowError(const QString& AMessage);
    static void ShowWarning(const QString& AMessage);
    // Yes and No, No by default, waiting; true for a positive result (OK, Yes, Continue, All, Yes to all).
    static bool ShowConfirm(const QString& AMessage);
};

} // namespace zk
