#include "miniinstaller/fmx/base_main_form.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include "build_settings.h"
#include "miniinstaller/adds_downloader.h"
#include "miniinstaller/downloader.h"
#include "miniinstaller/fmx/exception_hook.h"
#include "miniinstaller/fmx/google_analytics.h"
#include "miniinstaller/fmx/install_support.h"
#include "miniinstaller/install_support.h"
#include "miniinstaller/installer_cobranding.h"
#include "miniinstaller/common.h"
#include "miniinstaller/requester.h"
#include "miniinstaller/setup_identity.h"
#include "miniinstaller/setup_signature.h"
#include "platform/platform.h"
#include "zklib/analytics_google.h"
#include "zklib/environment.h"
#include "zklib/fmx/dialog_service.h"
#include "zklib/fmx/proxy_sign_in_dialog.h"
#include "zklib/fmx/shown_text.h"
#include "zklib/redirector.h"
#include "zklib/sysutils.h"

namespace mi {

namespace {

constexpr int ClientWidth = 640;
// The lower page control's height in the form: the centred buttons sit where it centres them.
constexpr double DesignPageHeight = 352;
constexpr int UpdateTextsPadding = 8;
constexpr char AnalyticsLabel[] = "Mini Installer";
// Seconds that the request and the download retry after a failure.
int32_t RoadRetryTimeout() {
#if TESSALY_TEST_TIMINGS
    // Test builds: the fault tests run the countdown to its end in a few seconds.
    if (const int seconds = qEnvironmentVariableIntValue("TESSALY_TEST_RETRY_SECONDS"); seconds > 0)
        return seconds;
#endif
    return 30;
}
// WM_USER + 197: the running product closes before its update.
constexpr uint32_t CloseForUpdateMessage = 1221;
// A link from the command line is outside input: the log keeps a bounded piece of it.
constexpr qsizetype LoggedLinkLength = 200;

// An update link, or a redirect of one, that leaves the vendor's download hosts. Any thread.
QString RefusedUpdateHostMessage() {
    return TfmBaseMainForm::tr(
        "The update link does not point to the vendor's download server. Nothing was downloaded.");
}

} // namespace

TfmBaseMainForm::TfmBaseMainForm(QStringList AArguments, TFormTimings ATimings, QWidget* AParent)
    : QWidget(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FArguments(std::move(AArguments)), FTimings(ATimings) {
    setupUi(this);
    StyleBook1.LoadFromFile(zk::MainStyleBookPath());
    StyleBook1.ApplyTo(this);

    FTimerPromo = new QTimer(this);
    FTimerPromo->setObjectName(QStringLiteral("timerPromo"));
    FTimerHideHint = new QTimer(this);
    FTimerHideHint->setObjectName(QStringLiteral("timerHideHint"));
    FTimerHideHint->setInterval(FTimings.HideHintMs);

    // Sweeps while the size of the work is unknown: 0 to 100, back to 0, and again.
    FFloatAnimation1 = new QPropertyAnimation(prMain, "value", this);
    FFloatAnimation1->setObjectName(QStringLiteral("FloatAnimation1"));
    FFloatAnimation1->setDuration(2 * FTimings.SweepMs);
    FFloatAnimation1->setKeyValueAt(0, 0);
    FFloatAnimation1->setKeyValueAt(0.5, 100);
    FFloatAnimation1->setKeyValueAt(1, 0);
    FFloatAnimation1->setLoopCount(-1);

    connect(FCancelButton, &QPushButton::clicked, this, [this] { CancelClick(FCancelButton); });
    connect(FCancelMargButton, &QPushButton::clicked, this,
            [this] { CancelMargueeClick(FCancelMargButton); });
    connect(btCancelUpdateBottom, &QPushButton::clicked, this, &TfmBaseMainForm::btCancelUpdateBottomClick);
    connect(btDownload, &QPushButton::clicked, this, &TfmBaseMainForm::btDownloadClick);
    connect(btUpdateUpdateBottom, &QPushButton::clicked, this, [this] { btUpdateUpdateBottomClick(); });
    llOpenReleaseNotes->SetOnLinkClick([this](zk::TCustomFormatLabel* ASender, const QString& ALink) {
        llOpenReleaseNotesLinkClick(ASender, ALink);
    });
    llOpenReleaseNotes->SetAutoSize(true);
    connect(FTimerHideHint, &QTimer::timeout, this, &TfmBaseMainForm::timerHideHintTimer);
    connect(FTimerPromo, &QTimer::timeout, this, &TfmBaseMainForm::timerPromoTimer);
    tsInput->installEventFilter(this);
    imgOnlineAdds->installEventFilter(this);
    lUpdateMainLabel->installEventFilter(this);
}

TfmBaseMainForm::~TfmBaseMainForm() {
    // A logo still being decoded is waited for (its decoding is bounded), while the window is whole.
    FLogoDecoder.reset();
    FormDestroy();
}

// ---- Creation, closing, destruction ------------------------------------------------------------------

void TfmBaseMainForm::FormCreate() {
    // The page controls are stacks: they have no tabs to hide.
    FNeedExitConfirmation = true;
    FBalloonHint = std::make_unique<zk::TBalloonHint>();
    FBalloonHint->Delay = 150;
    FBalloonHint->HideHint();
    FCommandLine =
        TInstallerCommandLine::Parse(FArguments.isEmpty() ? QCoreApplication::arguments() : FArguments);
    FUpdateMode = FCommandLine.UpdateMode;
    TExceptionHandler::Install();

    const QString title = FCommandLine.Title(ProductDisplayName());
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(title);

    HideAllPages();
    SetProgressText({});

    lUpdateMainLabel->setText(
        //: First %s: the product's name; second %s: its new version ("v2.5"), or empty when unknown.
        zk::Format(tr("%s %s is available for download"),
                   {ProductDisplayName(), zk::ShownText(FCommandLine.VersionText)}));
    FitUpdateHeadline();

    StartLogoDecoder();
    for (QLabel* logo : {iMainLogo, iLogoProgress, Image2})
        LoadLogo(logo);

    if (FUpdateMode) {
        ShowTopPage(tsUpdate);
        ShowBottomPage(tsUpdateBottom);
    } else {
        ShowBottomPage(tsInput);
        ShowTopPage(tsMain);
    }

    const QString productType = zk::AppEnvironment().ProductType();
    //: The window's header; %s: the product's name.
    const QString header = zk::SafeFormat(tr("%s Setup Wizard"), {productType});
    lbHeader->setText(header);
    lblHeaderProgress->setText(header);
    //: The update offer's button; %s: the product's name.
    btUpdateUpdateBottom->setText(zk::SafeFormat(tr("Install (%s will be closed)"), {productType}));

    FrameAgreements1->cbSubscribeToNews->setText(
        tr("Access personalized support, free demo and special offers"));

    zk::TGoogleAnalyticTracker* tracker = zk::AnalyticsTracker();
    if (auto* installerTracker = dynamic_cast<TMIGoogleAnalyticTracker*>(tracker))
        installerTracker->SetClientID(TMIGoogleAnalyticTracker::MachineClientID());
    // The product was installed with the user's consent: an update opens the session at once, so that
    // its "Open" arrives.
    if (FUpdateMode) {
        tracker->SendEvent(QStringLiteral("StartApp"), QString::fromLatin1(AnalyticsLabel));
        FSessionOpened = true;
    }
    tracker->SendEvent(QStringLiteral("Open"), QString::fromLatin1(AnalyticsLabel));
    HLog(FCommandLine.Title(ProductDisplayName(), false) +
             (FUpdateMode ? QStringLiteral(", update mode") : QStringLiteral(", normal mode")),
         QStringLiteral("FormCreate"));
}

void TfmBaseMainForm::FormClose(QCloseEvent* AEvent) {
    // The setup cannot be stopped halfway: the window stays, and the product is not started after an
    // end that the system asked for meanwhile.
    if (FSetupRunning) {
        FEndAfterSetup = FEndAfterSetup || !FNeedExitConfirmation;
        AEvent->ignore();
        return;
    }
    if (FNeedExitConfirmation) {
        FAskingToExit = true;
        const TFocusReturn focusReturn(this);
        const bool exit = zk::TDialogServiceHelper::ShowConfirm(tr("Are you sure you want to exit setup?"));
        FAskingToExit = false;
        if (!exit) {
            AEvent->ignore();
            return;
        }
    }
    AEvent->accept();
    TerminateApplication();
}

void TfmBaseMainForm::TerminateApplication() {
    if (FDownloader)
        FDownloader->StopDownload();
    SetApplicationTerminated();
    // Ends every running event loop. quit() would close the windows again, and ask again.
    QCoreApplication::exit(0);
}

void TfmBaseMainForm::FormDestroy() {
    FBalloonHint.reset();
    zk::AnalyticsTracker()->SendEvent(QStringLiteral("Close"), QString::fromLatin1(AnalyticsLabel));
}

void TfmBaseMainForm::closeEvent(QCloseEvent* AEvent) {
    FormClose(AEvent);
}

void TfmBaseMainForm::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    if (!FCentred) {
        FCentred = true;
        if (const QScreen* display = screen())
            move(display->availableGeometry().center() - rect().center());
        // The window opens with the keyboard on its page's first control.
        FocusPage(pcBottom->currentWidget());
    }
    FormShow();
}

void TfmBaseMainForm::CloseWithoutQuestion() {
    FNeedExitConfirmation = false;
    // While the exit question waits, the window cannot be closed a second time: the application ends
    // anyway, and the question with it.
    if (FAskingToExit)
        TerminateApplication();
    else
        close();
}

// ---- Pages and size ----------------------------------------------------------------------------------

void TfmBaseMainForm::ShowTopPage(QWidget* APage) {
    pcTop->setCurrentWidget(APage);
    APage->setVisible(true);
    UpdateClientHeight();
}

void TfmBaseMainForm::ShowBottomPage(QWidget* APage) {
    if (pcBottom->currentWidget() == APage && !APage->isHidden())
        return;
    pcBottom->hide();
    {
        // pcBottom comes back also when a step fails.
        struct TShowAgain {
            QWidget* Control;
            ~TShowAgain() { Control->show(); }
        } showAgain{pcBottom};
        pcBottom->setCurrentWidget(APage);
        APage->setVisible(true);
        UpdateClientHeight();
    }
    const bool progress = APage == tsProgress || APage == tsProgressMarq;
    prMain->setVisible(progress);
    if (APage == tsProgressMarq) {
        prMain->setRange(0, 100);
        FFloatAnimation1->start();
    } else {
        FFloatAnimation1->stop();
    }
    ShapeLine->setVisible(!progress);
    Realign(height());
    FocusPage(APage);
}

void TfmBaseMainForm::UpdateClientHeight() {
    // pcTop has no margins.
    if (QWidget* page = pcTop->currentWidget())
        pcTop->resize(ClientWidth, static_cast<int>(std::lround(TopPageHeight(page))));
    double bottom = pnlBottom->height();
    if (QWidget* page = pcBottom->currentWidget())
        bottom = BottomPageHeight(page);
    // Halves go to the even neighbour.
    const int clientHeight = static_cast<int>(std::nearbyint(pcTop->height() + bottom));
    setFixedSize(ClientWidth, clientHeight);
    Realign(clientHeight);
}

void TfmBaseMainForm::Realign(int AClientHeight) {
    pcTop->setGeometry(0, 0, ClientWidth, pcTop->height());
    prMain->setGeometry(0, pcTop->height(), ClientWidth, prMain->height());
    const int panelTop = pcTop->height() + (prMain->isHidden() ? 0 : prMain->height());
    pnlBottom->setGeometry(0, panelTop, ClientWidth, std::max(0, AClientHeight - panelTop));
    pcBottom->setGeometry(pnlBottom->rect());
    ShapeLine->setGeometry(0, 0, ClientWidth, ShapeLine->height());
    // The page's height keeps the designed formula; the buttons sit in the middle of what is seen of it.
    for (QWidget* button : {static_cast<QWidget*>(FCancelButton), static_cast<QWidget*>(FCancelMargButton)}) {
        const int top = std::max(0, (pcBottom->height() - button->height()) / 2);
        button->move((ClientWidth - button->width()) / 2, top);
    }
}

void TfmBaseMainForm::HideAllPages() {
    for (QStackedWidget* control : {pcBottom, pcTop})
        for (int i = 0; i < control->count(); ++i)
            control->widget(i)->setVisible(false);
}

void TfmBaseMainForm::SetProgressText(const QString& AText) {
    lbProgress->setText(AText);
    lbProgressMarguee->setText(AText);
    // A screen reader on the bar hears what the page says (the only news while the size is unknown).
    prMain->setAccessibleDescription(AText);
}

float TfmBaseMainForm::TopPageHeight(QWidget* APage) const {
    if (APage == tsMain || APage == tsProgressTop || APage == tsUpdate)
        return 135;
    if (APage == tsPromo || APage == tsOnlineAdds)
        return 185;
    return 0;
}

double TfmBaseMainForm::CentredTop(const QWidget* AControl) {
    return (DesignPageHeight - AControl->height()) / 2;
}

float TfmBaseMainForm::BottomPageHeight(QWidget* APage) const {
    double height = pcBottom->height();
    if (APage == tsInput)
        height = double(btDownload->y()) + btDownload->height() + 40 + 8;
    else if (APage == tsProgress)
        height = CentredTop(FCancelButton) + FCancelButton->height() + 40;
    else if (APage == tsProgressMarq && !FCancelMargButton->isHidden())
        height = CentredTop(FCancelMargButton) + FCancelMargButton->height() + 40;
    else if (APage == tsProgressMarq)
        height = double(lbProgressMarguee->y()) + lbProgressMarguee->height() + 40;
    else if (APage == tsUpdateBottom)
        height = double(btCancelUpdateBottom->y()) + btCancelUpdateBottom->height() + 40;
    return static_cast<float>(height);
}

// ---- Focus: where the keyboard is on the road ---------------------------------------------------------
//
// The window opens with the focus on the first consent (the update offer: on Install); a page that comes
// up gives it to its first control (Cancel on the request and download pages); after a dialog it goes
// back where it was, or, when that control is gone meanwhile, to the page's first control. Each page's
// Tab order is its reading order (the forms' tab stops, the consents' links between their boxes).

void TfmBaseMainForm::FocusPage(QWidget* APage) {
    // Also when the page's stack gave the focus back to the control that had it there before.
    if (QWidget* first = FirstControl(APage))
        first->setFocus(Qt::OtherFocusReason);
}

QWidget* TfmBaseMainForm::FirstControl(QWidget* APage) const {
    // The page's controls in tab order: the first one that takes the keyboard.
    for (QWidget* next = APage->nextInFocusChain(); next && next != APage; next = next->nextInFocusChain()) {
        if (APage->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            next->isVisibleTo(APage))
            return next;
    }
    return nullptr;
}

TfmBaseMainForm::TFocusReturn::TFocusReturn(TfmBaseMainForm* AForm)
    : FForm(AForm), FControl(AForm->focusWidget()), FWasActive(AForm->isActiveWindow()) {}

TfmBaseMainForm::TFocusReturn::~TFocusReturn() {
    if (IsApplicationTerminated() || !FForm->isVisible())
        return;
    // A desktop without a window manager leaves the keyboard nowhere when the dialog goes.
    if (FWasActive && !QApplication::activeWindow())
        FForm->activateWindow();
    if (FControl && FControl->isVisibleTo(FForm) && FControl->isEnabled()) {
        FControl->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QWidget* first = FForm->FirstControl(FForm->pcBottom->currentWidget()))
        first->setFocus(Qt::OtherFocusReason);
}

// ---- The update headline -----------------------------------------------------------------------------

void TfmBaseMainForm::FitUpdateHeadline() {
    // The style book sets the headline's font when it is polished.
    lUpdateMainLabel->ensurePolished();
    const int width = LayoutUpdateTexts->width() - 2 * UpdateTextsPadding;
    lUpdateMainLabel->resize(width, std::max(lUpdateMainLabel->heightForWidth(width),
                                             lUpdateMainLabel->minimumSizeHint().height()));
    lUpdateMainLabelResize();
}

void TfmBaseMainForm::lUpdateMainLabelResize() {
    const bool lowHeadline = lUpdateMainLabel->height() < 95;
    FNotesTopMargin = lowHeadline ? 8 : 16;
    FHeadlineTopMargin = lowHeadline ? 2 : 16;
    PlaceUpdateTexts();
}

void TfmBaseMainForm::PlaceUpdateTexts() {
    lUpdateMainLabel->move(UpdateTextsPadding, UpdateTextsPadding + FHeadlineTopMargin);
    llOpenReleaseNotes->move(UpdateTextsPadding,
                             lUpdateMainLabel->y() + lUpdateMainLabel->height() + FNotesTopMargin);
}

// ---- Balloon and consents ----------------------------------------------------------------------------

void TfmBaseMainForm::ShowValidationHint(QWidget* AControl, const QString& AText) {
    FBalloonHint->HideHint();
    FBalloonHint->Description = AText;
    FBalloonHint->ShowHint(AControl);
    FTimerHideHint->stop();
    FTimerHideHint->start();
}

void TfmBaseMainForm::HideValidationHint() {
    if (FBalloonHint)
        FBalloonHint->HideHint();
}

void TfmBaseMainForm::timerHideHintTimer() {
    HideValidationHint();
    FTimerHideHint->stop();
}

void TfmBaseMainForm::tsInputMouseDown() {
    HideValidationHint();
}

bool TfmBaseMainForm::CheckConsents() {
    if (!FrameAgreements1->chkAgreeWithLicense->isChecked()) {
        ShowValidationHint(FrameAgreements1->chkAgreeWithLicense, tr("Please accept License agreement"));
        return false;
    }
    if (!FrameAgreements1->chkPrivacyPolicy->isChecked()) {
        ShowValidationHint(FrameAgreements1->chkPrivacyPolicy, tr("Please grant permission to proceed"));
        return false;
    }
    return true;
}

void TfmBaseMainForm::btDownloadClick() {
    if (!CheckConsents())
        return;
    // Consent given: from here on the usage events are delivered.
    if (!FSessionOpened) {
        zk::AnalyticsTracker()->SendEvent(QStringLiteral("StartApp"), QString::fromLatin1(AnalyticsLabel));
        FSessionOpened = true;
    }
    ProceedToInstallation();
}

// ---- The download-and-install road -------------------------------------------------------------------

void TfmBaseMainForm::ProceedToInstallation() {
    bool failed = false;
    const QString reply = RequestDownloadLink(failed);
    if (FCancelPressed) {
        ReturnToInput({});
        return;
    }
    // The window was closed during the request: the application is ending, nobody is to be told.
    if (IsApplicationTerminated())
        return;
    if (failed) {
        ReturnToInput(reply);
        return;
    }
    const TDownloadLinkReply parsed = ParseDownloadLinkReply(reply);
    if (!parsed.Success) {
        ReturnToInput(parsed.Message);
        return;
    }
    DownloadAndInstall(parsed.Link, true);
}

QString TfmBaseMainForm::RequestDownloadLink(bool& AFailed) {
    ShowTopPage(tsProgressTop);
    // Hidden while an earlier attempt's setup ran: this attempt can be cancelled again.
    FCancelMargButton->show();
    ShowBottomPage(tsProgressMarq);
    SetProgressText(tr("Sending request"));
    FCancelPressed = false;

    QStringList fields{QStringLiteral("action=get_mini_download"),
                       QStringLiteral("product_id=%1").arg(zk::AppEnvironment().GetProductID())};
    if (FrameAgreements1->cbSubscribeToNews->isChecked())
        fields << QStringLiteral("subscribe_to_news=1");
    QString error;
    TRequester requester(zk::ActionProcessorURL());
    requester.SetHttpParams(&fields)
        .SetRetryTimeout(RoadRetryTimeout())
        .SetProgressCallback([this](TObject* ASender, int64_t ATotal, int64_t ARead) {
            OnTransferProgress(ASender, ATotal, ARead);
        })
        .SetCancelMarqBtn(FCancelMargButton->CancelSource())
        .SetErrorStr(&error)
        .SetProxySignIn(&zk::TProxySignInDialog::Execute);
    const QString reply = requester.StartRequest();
    if (!requester.ProxySignInRefused().isEmpty()) {
        AFailed = true;
        return ProxyRefusedMessage(requester.ProxySignInRefused());
    }
    AFailed = !error.isEmpty();
    return AFailed ? error : reply;
}

void TfmBaseMainForm::DownloadAndInstall(const QString& ALink, bool ACancellable) {
    StartPromotionCycle();
    prMain->setMinimum(0);
    // The retry countdown's page may follow: an earlier attempt's setup had hidden its Cancel.
    FCancelMargButton->show();
    ShowBottomPage(tsProgress);
    // The setup and everything it unpacks live in a private folder, which never stays behind, also when
    // something below raises. On the ways back to the input page it goes before the warning, which
    // waits for the user.
    TSetupFolder folder;
    QString error = folder.Error();
    const QString target = folder.SetupFileName();
    SetProgressText(tr("Downloading"));
    const auto returnToInput = [&](const QString& AMessage) {
        folder.Remove();
        ReturnToInput(AMessage);
    };

    bool proxyRefused = false;
    std::atomic<bool> redirectRefused{false};
    if (!target.isEmpty() && !IsAcceptedDownloadLink(ALink))
        error = RefusedLinkMessage();
    else if (!target.isEmpty())
        Download(ALink, target, ACancellable, error, proxyRefused, redirectRefused);

    // Closed during the download: the application is ending and nothing is run.
    if (IsApplicationTerminated())
        return;
    if (FCancelPressed) {
        returnToInput({});
        return;
    }
    // Nothing was downloaded: no download to count, no antivirus to blame.
    if (proxyRefused) {
        returnToInput(error);
        return;
    }
    zk::TGoogleAnalyticTracker* tracker = zk::AnalyticsTracker();
    if (!zk::TrimBlank(error).isEmpty()) {
        tracker->SendEvent(QStringLiteral("MiniInstaller"), QStringLiteral("User_downloaded_Qp_fail"));
        // No antivirus program sends a download elsewhere.
        if (redirectRefused)
            returnToInput(error);
        else
            returnToInput(zk::TrimBlank(error) + QStringLiteral("\r\n") +
                          tr("If you are using some antivirus program try to turn it off until download is "
                             "complete."));
        return;
    }

    SetProgressText(tr("Installing"));
    FCancelPressed = false;
    FCancelMargButton->hide();
    ShowBottomPage(tsProgressMarq);
    // The setup runs elevated: only one signed by the build's setup publisher runs, and nobody may change
    // it between the check and its start. A refused file is a failed download.
    TVerifiedSetup setup(target);
    // Closed during the check: the application is ending and nothing is run.
    if (IsApplicationTerminated())
        return;
    // Signed is not enough: the vendor signs older setups of the product and other programs too. The
    // version block is read while the file is held, so what runs is what was read.
    QString refusal = setup.Warning();
    if (setup.Accepted())
        refusal = SetupIdentityWarning(
            target, zk::AppEnvironment().ProductType(),
            FUpdateMode ? InstalledProductFile(zk::AppEnvironment().InnoSetupAppID(), ProductExeName())
                        : QString());
    if (!refusal.isEmpty()) {
        setup.Release();
        tracker->SendEvent(QStringLiteral("MiniInstaller"), QStringLiteral("User_downloaded_Qp_fail"));
        returnToInput(refusal);
        return;
    }
    tracker->SendEvent(QStringLiteral("MiniInstaller"), FUpdateMode
                                                            ? QStringLiteral("User_updated_Qp_success")
                                                            : QStringLiteral("User_downloaded_Qp_success"));
    bool restartNeeded = false;
    bool installed = false;
    {
        // The window can be closed again once the setup has ended, whatever way it ended.
        struct TSetupRunning {
            bool& Flag;
            ~TSetupRunning() { Flag = false; }
        } running{FSetupRunning};
        FSetupRunning = true;
        installed = RunSetupProgram(target, folder.Path(), error, restartNeeded);
    }
    setup.Release();
    if (FEndAfterSetup) {
        folder.Remove();
        CloseWithoutQuestion();
        return;
    }
    if (!installed) {
        returnToInput(error);
        return;
    }
    folder.Remove();
    if (restartNeeded) {
        // The product would start half-installed: the restart finishes the installation first.
        zk::TDialogServiceHelper::ShowInfo(
            //: %s: the product's name.
            zk::SafeFormat(tr("%s is installed. Restart the computer to finish the installation."),
                           {zk::AppEnvironment().ProductType()}));
    } else {
        StartInstalledProduct();
    }
    EndProcess();
}

QString TfmBaseMainForm::ProxyRefusedMessage(const QString& AHostPort) {
    //: %s: the proxy server's host and port.
    return zk::SafeFormat(tr("The proxy server %s refused the sign-in."), {AHostPort});
}

void TfmBaseMainForm::Download(const QString& ALink, const QString& ATarget, bool ACancellable,
                               QString& AError, bool& AProxyRefused, std::atomic<bool>& ARedirectRefused) {
    // The window's close stops FDownloader; it goes again on every way out of here.
    struct TFreeDownloader {
        std::unique_ptr<TDownloader>& Downloader;
        ~TFreeDownloader() { Downloader.reset(); }
    } freeDownloader{FDownloader};
    FDownloader.reset();
    FDownloader = std::make_unique<TDownloader>(ALink, ATarget);
    FDownloader->SetRetryTimeout(RoadRetryTimeout())
        .SetProgressCallback([this](TObject* ASender, int64_t ATotal, int64_t ARead) {
            OnTransferProgress(ASender, ATotal, ARead);
        })
        .SetErrorStr(&AError)
        .SetProxySignIn(&zk::TProxySignInDialog::Execute);
    if (ACancellable)
        FDownloader->SetCancelBtn(FCancelButton->CancelSource())
            .SetCancelMarqBtn(FCancelMargButton->CancelSource());
    // The update link's host was checked; every address it leads on to must be a download host too.
    if (FUpdateMode)
        FDownloader->SetRedirectCheck([&ARedirectRefused](const QString& ATarget) {
            if (IsAcceptedUpdateLink(ATarget))
                return QString();
            zk::Log::w(QStringLiteral("Redirect of the update link refused: ") +
                       ATarget.left(LoggedLinkLength));
            ARedirectRefused = true;
            return RefusedUpdateHostMessage();
        });
    FDownloader->StartDownload();
    if (!FDownloader->ProxySignInRefused().isEmpty()) {
        AProxyRefused = true;
        AError = ProxyRefusedMessage(FDownloader->ProxySignInRefused());
        return;
    }
    // Only programs are run. A server's text in place of one may say what went wrong.
    if (AError.isEmpty() && !IsApplicationTerminated() && !FCancelPressed &&
        !platform::IsStartableProgram(ATarget.toStdString())) {
        AError = tr("Unable to download installer.");
        ReadServerErrorFromFile(ATarget, AError);
    }
}

void TfmBaseMainForm::OnTransferProgress(TObject* ASender, int64_t ATotalSize, int64_t AReaded) {
    if (AReaded == -1) {
        ShowBottomPage(tsProgressMarq);
        int32_t seconds = 0;
        if (const auto* downloader = dynamic_cast<const TDownloader*>(ASender))
            seconds = downloader->GetRetryTimeout() - downloader->GetRetryIndex();
        else if (const auto* requester = dynamic_cast<const TRequester*>(ASender))
            seconds = requester->GetRetryTimeout() - requester->GetRetryIndex();
        //: %d: the seconds left (30 down to 0); the plural form is chosen by that number.
        SetProgressText(
            zk::SafeFormat(tr("Unable to connect. Retrying for %d seconds...", nullptr, seconds), {seconds}));
    } else {
        SetProgressText(tr("Downloading"));
        if (ATotalSize == -1) {
            ShowBottomPage(tsProgressMarq);
        } else {
            ShowBottomPage(tsProgress);
            // The bar counts in int: sizes beyond its range are scaled down together.
            const int64_t total = std::max<int64_t>(ATotalSize, 0);
            const int64_t read = std::clamp<int64_t>(AReaded, 0, total);
            const int64_t scale = total / std::numeric_limits<int>::max() + 1;
            prMain->setMaximum(static_cast<int>(total / scale));
            prMain->setValue(static_cast<int>(read / scale));
        }
    }
    QCoreApplication::processEvents();
}

bool TfmBaseMainForm::RunSetupProgram(const QString& AFileName, const QString& AFolder, QString& AError,
                                      bool& ARestartNeeded) {
    ARestartNeeded = false;
    try {
        TInstallThread thread(AFileName, {}, AFolder);
        thread.ExternalErrorStr = &AError;
        if (!StartWorker(thread, &AError))
            return false;
        // The thread's end wakes this loop.
        while (thread.IsWorking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ARestartNeeded = thread.ExitCode() == SetupRestartNeededExitCode;
    } catch (const std::exception& E) {
        zk::Log::Exception(E, QStringLiteral("InstallManager"));
        SendAnalyticsException(zk::ClassNameOf(E));
        AError = zk::ExceptionMessage(E);
        return false;
    }
    return AError.isEmpty();
}

void TfmBaseMainForm::StartInstalledProduct() {
    const zk::TAppEnvironment& environment = zk::AppEnvironment();
    // The product is never started with this program's rights: the user starts it.
    if (mi::StartInstalledProduct(environment.InnoSetupAppID(), ProductExeName()) ==
        platform::TUserStart::NotAsUser)
        zk::TDialogServiceHelper::ShowInfo(StartFromStartMenuMessage(environment.ProductType()));
}

void TfmBaseMainForm::EndProcess() {
    // The road's last events are queued: they get a moment to leave, with the window already gone,
    // before the process ends at once.
    hide();
    QCoreApplication::processEvents();
    zk::AnalyticsTracker()->DeliverQueued(zk::LastEventsDeliveryMs);
    platform::TerminateCurrentProcess(0);
}

void TfmBaseMainForm::btUpdateUpdateBottomClick() {
    // Whoever starts us chooses the link: only the vendor's download hosts are asked, and the running
    // product is not closed for a link that is refused.
    const QString& link = FCommandLine.DownloadLink;
    if (!IsAcceptedUpdateLink(link)) {
        HLog(QStringLiteral("Update link refused: ") + link.left(LoggedLinkLength));
        const TFocusReturn focusReturn(this);
        zk::TDialogServiceHelper::ShowWarning(IsAcceptedDownloadLink(link) ? RefusedUpdateHostMessage()
                                                                           : RefusedLinkMessage());
        return;
    }
    // The running product closes when it gets the message; nothing waits for it. The message goes to
    // the product's own window only: the handle comes from the command line too.
    const auto window = static_cast<uint64_t>(FCommandLine.WindowHandle);
    if (IsInstalledProductWindow(window, zk::AppEnvironment().InnoSetupAppID(), ProductExeName()))
        platform::PostWindowMessage(window, CloseForUpdateMessage, 0, 0);
    else
        HLog(QStringLiteral("No close request posted: window %1 is not the installed product's").arg(window));
    DownloadAndInstall(link, false);
}

void TfmBaseMainForm::llOpenReleaseNotesLinkClick(zk::TCustomFormatLabel* /*ASender*/,
                                                  const QString& /*ALink*/) {
    zk::ShellOpen(zk::TURLManager::BuildURL(QStringLiteral("get_last_news")));
}

// ---- Logos and pictures ------------------------------------------------------------------------------

QPixmap TfmBaseMainForm::FitPicture(const QImage& APicture, const QLabel* AImage) {
    const qreal ratio = AImage->devicePixelRatioF();
    QImage fitted = APicture.scaled(AImage->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(fitted);
}

namespace {

// The reseller's logo comes from the executable's tail: decoded once, within the ads' bounds (by their
// decoder when one is installed), away from the window thread.
class TLogoDecoder : public zk::TThread {
public:
    explicit TLogoDecoder(QByteArray AData) : FData(std::move(AData)) {}
    ~TLogoDecoder() override { TerminateAndWaitFor(); }
    QImage Picture; // read in OnTerminate

protected:
    void Execute() override {
        if (const TAddPictureDecoder decoder = AddPictureDecoder())
            Picture = decoder(FData).value<QImage>();
        else
            LoadAddPicture(FData, Picture);
    }

private:
    QByteArray FData;
};

} // namespace

void TfmBaseMainForm::StartLogoDecoder() {
    TInstallerCobranding* cobranding = InstallerCobranding();
    if (!cobranding || !cobranding->IsExist() || cobranding->AboutLogo().isEmpty())
        return;
    auto decoder = std::make_unique<TLogoDecoder>(cobranding->AboutLogo());
    decoder->OnTerminate = [this](zk::TThread* ASender) {
        FLogoPicture = static_cast<TLogoDecoder*>(ASender)->Picture;
        FLogoPending = false;
        FLogo = QPixmap();
        for (QLabel* logo : {iMainLogo, iLogoProgress, Image2})
            LoadLogo(logo);
    };
    FLogoPending = true;
    decoder->Start();
    FLogoDecoder = std::move(decoder);
}

void TfmBaseMainForm::LoadLogo(QLabel* AImage) {
    if (FLogoPending) {
        AImage->clear();
        return;
    }
    // The three logo images are alike: the picture is fitted once for them.
    const qreal ratio = AImage->devicePixelRatioF();
    if (FLogo.isNull() || FLogoRatio != ratio || FLogoBox != AImage->size()) {
        FLogoRatio = ratio;
        FLogoBox = AImage->size();
        FLogo = FLogoPicture.isNull() ? LoadPictureResource(QStringLiteral("WELCOME"), ratio)
                                      : FitPicture(FLogoPicture, AImage);
    }
    AImage->setPixmap(FLogo);
}

void TfmBaseMainForm::FillPromotions(TPromoInfo& ARotation) {
    ARotation.AddItems(10);
}

void TfmBaseMainForm::StartPromotionCycle() {
    if (TAddsDownloader* ads = AdsCache())
        ads->Reset();
    FTimerPromo->stop();
    FTimerPromo->setInterval(FTimings.PromoFirstTickMs);
    if (FPromotionRotation)
        FPromotionRotation->LastPromoIndex = 0;
    FTimerPromo->start();
}

void TfmBaseMainForm::StopPromotionCycle() {
    FTimerPromo->stop();
    ShowTopPage(FUpdateMode ? tsUpdate : tsMain);
}

void TfmBaseMainForm::timerPromoTimer() {
    FTimerPromo->setInterval(FTimings.PromoIntervalMs);
    ShowNextPromotion();
}

void TfmBaseMainForm::ShowNextPromotion() {
    TAddsDownloader* ads = AdsCache();
    if (ads && !ads->Adds().IsEmpty()) {
        TAdd* add = nullptr;
        if (!ads->GetNextAdd(add)) {
            ads->Reset();
            if (!ads->GetNextAdd(add))
                return;
        }
        QImage picture;
        if (!LoadAddPicture(add, picture)) {
            ads->Adds().Clear();
            ShowNextPromotion();
            return;
        }
        imgOnlineAdds->setPixmap(FitPicture(picture, imgOnlineAdds));
        FCurrentAddUrl = add->Url();
        ShowTopPage(tsOnlineAdds);
        return;
    }
    if (!FPromotionRotation) {
        FPromotionRotation = std::make_unique<TPromoInfo>();
        FillPromotions(*FPromotionRotation);
    }
    if (TPromoInfoItem* item = FPromotionRotation->GetNextPromo()) {
        item->AssignPromo(PromoImage);
        ShowTopPage(tsPromo);
    }
}

void TfmBaseMainForm::imgOnlineAddsClick() {
    // The address comes from the ad server: ShellOpen opens nothing but http and https.
    if (!FCurrentAddUrl.isEmpty())
        zk::ShellOpen(FCurrentAddUrl);
}

// ---- Returning, cancelling ---------------------------------------------------------------------------

void TfmBaseMainForm::ReturnToInput(const QString& AMessage) {
    ShowBottomPage(FUpdateMode ? tsUpdateBottom : tsInput);
    StopPromotionCycle();
    if (!AMessage.isEmpty()) {
        const TFocusReturn focusReturn(this);
        zk::TDialogServiceHelper::ShowWarning(AMessage);
        return;
    }
    CloseWithoutQuestion();
}

bool TfmBaseMainForm::ConfirmCancel() {
    const TFocusReturn focusReturn(this);
    return zk::TDialogServiceHelper::ShowConfirm(
        tr("Are you sure you want to cancel progress and exit setup?"));
}

void TfmBaseMainForm::CancelClick(QObject* ASender) {
    auto* button = dynamic_cast<TCancelButton*>(ASender);
    if (!button)
        return;
    button->SetModalResult(ConfirmCancel() ? mrCancel : mrNone);
    if (!button->CancelSource()->IsCancelled())
        return;
    if (FUpdateMode)
        close();
    else
        FCancelPressed = true;
}

void TfmBaseMainForm::CancelMargueeClick(QObject* ASender) {
    auto* button = dynamic_cast<TCancelButton*>(ASender);
    if (!button)
        return;
    button->SetModalResult(ConfirmCancel() ? mrCancel : mrNone);
    FCancelPressed = button->CancelSource()->IsCancelled();
}

void TfmBaseMainForm::btCancelUpdateBottomClick() {
    close();
}

// ---- Keyboard and pointer ----------------------------------------------------------------------------

void TfmBaseMainForm::keyPressEvent(QKeyEvent* AEvent) {
    QWidget* page = pcBottom->currentWidget();
    QPushButton* button = nullptr;
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier && FBalloonHint &&
        FBalloonHint->isVisible()) {
        HideValidationHint();
        AEvent->accept();
        return;
    }
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        if (page == tsProgress)
            button = FCancelButton;
        else if (page == tsProgressMarq)
            button = FCancelMargButton;
        else if (page == tsUpdateBottom)
            button = btCancelUpdateBottom;
    } else if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && page == tsInput) {
        button = btDownload;
    }
    if (button && button->isVisibleTo(this) && button->isEnabled()) {
        button->click();
        AEvent->accept();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

bool TfmBaseMainForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == tsInput && AEvent->type() == QEvent::MouseButtonPress) {
        tsInputMouseDown();
    } else if (AWatched == imgOnlineAdds && AEvent->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton &&
               imgOnlineAdds->rect().contains(static_cast<QMouseEvent*>(AEvent)->position().toPoint())) {
        imgOnlineAddsClick();
    } else if (AWatched == lUpdateMainLabel) {
        if (AEvent->type() == QEvent::Resize)
            lUpdateMainLabelResize();
        else if (AEvent->type() == QEvent::FontChange)
            FitUpdateHeadline();
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

} // namespace mi
