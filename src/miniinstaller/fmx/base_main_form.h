#pragma once
// MI.FMX.BaseMainForm: the wizard window. Two stacked page controls without tabs: the top band (logo
// and header, a promotion picture or an online ad) and the bottom band (input, progress or update
// buttons). A state is a pair of pages; the window's height follows them. The window asks before it
// closes or cancels, shows one validation balloon at a time, rotates the promotion pictures during a
// download and reports its opening and closing to the analytics tracker. Its road asks for the setup
// program's link, downloads the setup, runs it silently, starts the installed product and ends the
// process; an update takes the same road from the download on.
//
// The form is base_main_form.ui; its controls are this class's members. A product window derives from
// it and answers the product questions; make it with Create<T>, which runs FormCreate once the object
// is complete (FormCreate calls the product's overrides). Closing the window ends the application:
// mi::SetApplicationTerminated() and QCoreApplication::exit(), which ends every running event loop.
//
// Window thread only. Errors that escape a handler go to the application's exception hook
// (TExceptionHandler, installed by FormCreate). Text from outside (command line, ads, cobranding) is
// shown as plain text; an ad link opens only when it is an http or https address.

#include <atomic>
#include <cstdint>
#include <memory>

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "miniinstaller/command_line.h"
#include "miniinstaller/fmx/cancel_button.h"
#include "miniinstaller/fmx/frame_agreements.h"
#include "ui_base_main_form.h"
#include "zklib/classes.h"
#include "zklib/fmx/controls.h"
#include "zklib/logs.h"

class QCloseEvent;
class QImage;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace mi {

class TDownloader;
class TObject;
class TPromoInfo;

// The window's timings. Tests shorten them; the product keeps these.
struct TFormTimings {
    int PromoFirstTickMs = 1;    // from the start of a download to the first picture
    int PromoIntervalMs = 10000; // between pictures
    int HideHintMs = 5000;       // from the last validation hint to the balloon's closing
    int SweepMs = 10000;         // one pass of the progress bar's sweep (0 to 100 or back)
};

class TfmBaseMainForm : public QWidget, public Ui::TfmBaseMainForm, public zk::TLogHelpers<TfmBaseMainForm> {
    Q_OBJECT
public:
    // Makes the window of class T (arguments forwarded to T's constructor) and runs FormCreate.
    template <class T, class... TArgs> static std::unique_ptr<T> Create(TArgs&&... AArgs) {
        std::unique_ptr<T> form(new T(std::forward<TArgs>(AArgs)...));
        static_cast<TfmBaseMainForm*>(form.get())->FormCreate();
        return form;
    }

    // Runs FormDestroy: frees the balloon, sends "Close".
    ~TfmBaseMainForm() override;

    // ---- Pages and size ----
    void ShowTopPage(QWidget* APage);
    // Nothing when APage is already the visible active page (no resize, no restart of the sweep).
    void ShowBottomPage(QWidget* APage);
    void UpdateClientHeight();
    void HideAllPages();
    void SetProgressText(const QString& AText);
    virtual float TopPageHeight(QWidget* APage) const;
    virtual float BottomPageHeight(QWidget* APage) const;

    // ---- Balloon ----
    // Closes the balloon, opens it with AText at AControl and restarts the hide timer.
    void ShowValidationHint(QWidget* AControl, const QString& AText);
    void HideValidationHint();
    // The consents: true when both mandatory boxes are checked, otherwise a balloon at the first
    // unchecked one and false.
    bool CheckConsents();

    // The reseller's logo when the cobranding block carries one that decodes, else "WELCOME"; nothing
    // while the logo is still being decoded (off the window thread, see StartLogoDecoder).
    void LoadLogo(QLabel* AImage);

    // Back to the input page (the update offer in update mode) with the rotation stopped. A message is
    // shown as a warning and the window stays; without one the window closes without a question.
    void ReturnToInput(const QString& AMessage);
    // "Are you sure you want to cancel progress and exit setup?"; true for yes.
    bool ConfirmCancel();
    // Closes the window without the exit question; the application ends also when a close is already
    // under way (its question open).
    void CloseWithoutQuestion();

    // ---- Promotion pictures ----
    // At the start of every download: the ads from the first again, the first picture 1 ms later; a
    // rotation that ran before goes on with its second picture.
    void StartPromotionCycle();
    // Stops the rotation and shows the logo page of the mode.
    void StopPromotionCycle();
    // The next cached ad on tsOnlineAdds, or, without ads, the next built-in picture on tsPromo. An ad
    // whose picture does not decode empties the cache and a built-in picture is shown instead.
    void ShowNextPromotion();

    // ---- State ----
    bool UpdateMode() const { return FUpdateMode; }
    bool CancelPressed() const { return FCancelPressed; }
    bool NeedExitConfirmation() const { return FNeedExitConfirmation; }
    const QString& CurrentAddUrl() const { return FCurrentAddUrl; }
    const TInstallerCommandLine& CommandLine() const { return FCommandLine; }
    zk::TBalloonHint* BalloonHint() const { return FBalloonHint.get(); }
    TPromoInfo* PromotionRotation() const { return FPromotionRotation.get(); }
    QTimer* timerPromo() const { return FTimerPromo; }
    QTimer* timerHideHint() const { return FTimerHideHint; }
    QPropertyAnimation* FloatAnimation1() const { return FFloatAnimation1; }

    // ---- Product questions ----
    // The built-in pictures of the rotation; the framework's window adds ten.
    virtual void FillPromotions(TPromoInfo& ARotation);
    virtual QString ProductDisplayName() const = 0;
    virtual QString ProductExeName() const = 0;

protected:
    // AArguments: the command line, argument 0 the program (the application's when empty).
    explicit TfmBaseMainForm(QStringList AArguments = {}, TFormTimings ATimings = {},
                             QWidget* AParent = nullptr);

    // ---- Handlers ----
    virtual void FormCreate();
    void FormClose(QCloseEvent* AEvent);
    void FormDestroy();
    void FormShow() {}
    void CancelClick(QObject* ASender);
    void CancelMargueeClick(QObject* ASender);
    void btCancelUpdateBottomClick();
    void btDownloadClick();
    void timerHideHintTimer();
    void timerPromoTimer();
    void tsInputMouseDown();
    void imgOnlineAddsClick();
    void lUpdateMainLabelResize();

    // ---- The download-and-install road ----
    // "Proceed to Installation" after the consents passed and the analytics session opened: the
    // download-link request; a "success" reply's link goes on to DownloadAndInstall, anything else is a
    // warning on the input page; a cancel closes the window without a question.
    virtual void ProceedToInstallation();
    // The update offer's Install: a link outside the vendor's download hosts is refused with a warning;
    // otherwise the close request (1221) goes to the product's window when the handle names the
    // installed product's window, then DownloadAndInstall with the command line's link, not cancellable.
    virtual void btUpdateUpdateBottomClick();
    // Whatever link was clicked: the release notes (the redirector's "get_last_news") in the browser.
    virtual void llOpenReleaseNotesLinkClick(zk::TCustomFormatLabel* ASender, const QString& ALink);

    // The request page and the download-link request (retried for 30 s). The reply, or with AFailed the
    // request's error text.
    QString RequestDownloadLink(bool& AFailed);
    // Downloads ALink (https only, unless the build allows plain http) into a fresh private folder,
    // makes sure it is a signed program, runs it silently, starts the installed product (or, when the
    // setup asks for a restart, says so and starts nothing) and ends the process with exit code 0. A failure returns to the input page (the update offer) with a warning; a cancel
    // (only when ACancellable) and the window's close end the road without one, running nothing. The
    // private folder of the download is deleted on every way out.
    void DownloadAndInstall(const QString& ALink, bool ACancellable);
    // The requester's and the downloader's progress and retry seconds (window thread).
    void OnTransferProgress(TObject* ASender, int64_t ATotalSize, int64_t AReaded);
    // Runs the setup program silently in its private folder AFolder on an install thread, serving window
    // events until it ends. True when it installed (ARestartNeeded: a restart finishes the installation);
    // otherwise AError says why.
    bool RunSetupProgram(const QString& AFileName, const QString& AFolder, QString& AError, bool& ARestartNeeded);
    // Starts ProductExeName() from the folder that the setup recorded; nothing when it is not there.
    void StartInstalledProduct();

    void closeEvent(QCloseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

    bool FCancelPressed = false;
    bool FUpdateMode = false;
    QString FCurrentAddUrl;
    bool FNeedExitConfirmation = true;
    std::unique_ptr<TDownloader> FDownloader;
    std::unique_ptr<zk::TBalloonHint> FBalloonHint;

private:
    // The download of DownloadAndInstall into ATarget through FDownloader, then the check that the file
    // is a program.
    // AProxyRefused: the proxy refused the sign-in; AError is then the whole warning. ARedirectRefused is
    // set (on the worker) when an update's redirect left the vendor's download hosts.
    void Download(const QString& ALink, const QString& ATarget, bool ACancellable, QString& AError,
                  bool& AProxyRefused, std::atomic<bool>& ARedirectRefused);
    // The warning after a proxy refused the sign-in (AHostPort: the proxy).
    static QString ProxyRefusedMessage(const QString& AHostPort);
    // After the installation: gives the last analytics events a moment (bounded) to leave, then ends
    // the process at once with exit code 0 (no question, no close handler, no "Close" event).
    [[noreturn]] void EndProcess();
    // Stops a running download and ends the application's event loops.
    void TerminateApplication();
    // Places the bands for a client height: the top band, the bar under it when shown, the panel below.
    void Realign(int AClientHeight);
    // The top of a button centred in its page as the form lays it out.
    static double CentredTop(const QWidget* AControl);
    // The headline sized to its text at the layout's width, then the texts placed.
    void FitUpdateHeadline();
    void PlaceUpdateTexts();
    // The focus rules of the road (base_main_form.cpp, "Focus"). FocusPage: to the first control of
    // APage that takes the keyboard.
    void FocusPage(QWidget* APage);
    QWidget* FirstControl(QWidget* APage) const;
    // Around a dialog: the focus goes back where it was, or to the page's first control.
    class TFocusReturn {
    public:
        explicit TFocusReturn(TfmBaseMainForm* AForm);
        ~TFocusReturn();
        TFocusReturn(const TFocusReturn&) = delete;
        TFocusReturn& operator=(const TFocusReturn&) = delete;

    private:
        TfmBaseMainForm* FForm;
        QPointer<QWidget> FControl;
        bool FWasActive;
    };
    // A picture scaled to fit AImage (keeping its proportions) at AImage's device pixel ratio.
    static QPixmap FitPicture(const QImage& APicture, const QLabel* AImage);

    QStringList FArguments;
    TFormTimings FTimings;
    TInstallerCommandLine FCommandLine;
    zk::TZkStyleBook StyleBook1;
    QTimer* FTimerPromo = nullptr;
    QTimer* FTimerHideHint = nullptr;
    QPropertyAnimation* FFloatAnimation1 = nullptr;
    std::unique_ptr<TPromoInfo> FPromotionRotation;
    bool FSessionOpened = false;
    bool FAskingToExit = false;
    // While the setup runs the window cannot be closed; an end asked for meanwhile comes after it.
    bool FSetupRunning = false;
    bool FEndAfterSetup = false;
    bool FCentred = false;
    // Decodes the cobranding block's logo once on a worker, within the ads' bounds; the three logo
    // images are filled when it ends.
    void StartLogoDecoder();
    std::unique_ptr<zk::TThread> FLogoDecoder;
    bool FLogoPending = false;
    QImage FLogoPicture; // the decoded logo; null when there is none or it did not decode
    // The logo as the three logo images show it, for this device pixel ratio and image size.
    QPixmap FLogo;
    qreal FLogoRatio = 0;
    QSize FLogoBox;
    int FHeadlineTopMargin = 16;
    int FNotesTopMargin = 16;
};

} // namespace mi
