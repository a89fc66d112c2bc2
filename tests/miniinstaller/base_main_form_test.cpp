// The wizard window, driven as a user drives it: pages and heights, balloons, questions, keyboard,
// promotion pictures and online ads from a local ad server, analytics events to a local collector.
#include "miniinstaller/fmx/base_main_form.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <QAccessible>
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "miniinstaller/adds_downloader.h"
#include "miniinstaller/common.h"
#include "miniinstaller/environment.h"
#include "miniinstaller/fmx/google_analytics.h"
#include "miniinstaller/fmx/install_support.h"
#include "miniinstaller/installer_cobranding.h"
#include "miniinstaller/log.h"
#include "support/browser_stub.h"
#include "support/dialog_answerer.h"
#include "support/http_server.h"
#include "support/local_tracker.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "zklib/analytics_google.h"
#include "zklib/environment.h"

namespace {

using QB = QMessageBox;
using testsupport::TDialogAnswerer;
using testsupport::THttpServer;

class TTestEnvironment : public testsupport::TTestEnvironment {
public:
    // An empty measurement ID would keep the tracker silent, so this environment gives both an ID
    // and a secret, and the analytics tests below can see requests arrive.
    QString ProductType() const override { return QStringLiteral("Testly"); }
    QString GoogleAnalyticsApiSecret() const override { return QStringLiteral("S3cretS3cretS3cretS3cr"); }
    QString GoogleAnalyticsMeasurementID() const override { return QStringLiteral("G-ABCDE12345"); }
};

// A product window with five pictures, as the product's own.
class TTestForm : public mi::TfmBaseMainForm {
public:
    // Five built-in pictures go into the rotation, so the order expected below runs 1 to 5 and
    // starts again at 1.
    void FillPromotions(mi::TPromoInfo& ARotation) override { ARotation.AddItems(5); }
    QString ProductDisplayName() const override { return QStringLiteral("Testly"); }
    QString ProductExeName() const override { return QStringLiteral("Testly.exe"); }

    // Counts the calls of the ProceedToInstallation override below. The override replaces the real
    // step, so a test can press the button with full consent and no download begins.
    int Proceeded = 0;

protected:
    // The base class's Create builds the form for the tests. The friendship gives it access to the
    // protected members here, the inherited constructors among them.
    friend class mi::TfmBaseMainForm;
    using TfmBaseMainForm::TfmBaseMainForm;
    void ProceedToInstallation() override { ++Proceeded; }
};

// The mode follows from the arguments: the program's name alone is the normal wizard, "/update"
// with a link, a version and the product's window is the update offer. Tests that run in both
// modes tell them apart by a size above 1.
const QStringList NormalArgs = {"mini-installer"};
const QStringList UpdateArgs = {"mini-installer", "/update", "https://dl.example.com/setup.exe", "2.5", "0"};

// The first picture comes at once, the next ones only when a test asks; balloons close quickly.
constexpr mi::TFormTimings ShortTimings{1, 3600000, 30, 10000};

// close() asks the first question, the Cancel buttons of the progress pages ask the second. In
// update mode one press on the download page can lead to both, one after the other, so the tests
// compare the full list of texts.
const QString ExitQuestion = QStringLiteral("Are you sure you want to exit setup?");
const QString CancelQuestion = QStringLiteral("Are you sure you want to cancel progress and exit setup?");

// Holds one form at a time. The application's terminated flag, the tracker and the environment are
// shared by the whole process, so each test puts them back, whatever state its window left them
// in.
class BaseMainForm : public ::testing::Test {
protected:
    // The environment is in place before a form can be made, and the tracker is dropped so that
    // none made under an earlier test's environment is used again.
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<TTestEnvironment>();
        zk::ResetAnalyticsTracker();
    }
    // The order matters: destroying the form still sends its "close" event, which needs the
    // tracker and the environment. The tracker class is cleared as well, or a later test would
    // build trackers aimed at a server that has ended. StartOver comes last, since it clears the
    // flag that a closing window sets.
    void TearDown() override {
        Form.reset();
        zk::ResetAnalyticsTracker();
        zk::SetAnalyticsTrackerClass(nullptr);
        zk::ResetAppEnvironmentForTesting();
        StartOver();
    }

    // The new form is built before the assignment destroys the old one, so the two exist together
    // for a moment. A reference returned by an earlier call dangles after the next one; loops take
    // a fresh reference each time round.
    TTestForm& Make(const QStringList& AArguments = NormalArgs, mi::TFormTimings ATimings = ShortTimings) {
        StartOver();
        Form = mi::TfmBaseMainForm::Create<TTestForm>(AArguments, ATimings);
        return *Form;
    }
    // For tests that use the mouse, the keyboard or the focus: key presses need an active window.
    // Tests that only read pages, texts and sizes use Make and never show the form.
    TTestForm& Shown(const QStringList& AArguments = NormalArgs) {
        Make(AArguments);
        Form->show();
        Form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        return *Form;
    }

    // The built-in picture on tsPromo: 1 .. 7, or 0 for none of them.
    int ShownPromo() const {
        // The picture is recognised by comparing its pixels with the resources. The null check in
        // the loop is needed because two null images compare equal: an empty label would otherwise
        // match a resource that failed to load.
        const QImage shown = Form->PromoImage->pixmap().toImage();
        // Goes beyond the five pictures of the test form's rotation, so a wrong picture 6 or 7 is
        // reported by its number and not as 0.
        for (int i = 1; i <= 7; ++i)
            if (!shown.isNull() &&
                shown == mi::LoadPictureResource(QStringLiteral("PROMO_%1").arg(i)).toImage())
                return i;
        return 0;
    }
    // As at the application's start: a window that ended the application told every event loop to end,
    // and Qt keeps the next ones from running until the application's loop has run again.
    static void StartOver() {
        // The exit is posted as a zero timer because exit() has no effect before the loop runs.
        // exec() then starts, handles the timer and returns; without the timer it would wait here
        // with nothing to end it.
        mi::SetApplicationTerminated(false);
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    // The application's event loop until something ends it; 1 when nothing did within 20 s.
    static int RunApplication() {
        // The guard turns a hang into the result 1. It is a local object, so it dies on return and
        // cannot end a loop that a later step starts.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(20000);
        return QCoreApplication::exec();
    }
    bool WaitForTopPage(QWidget* APage) const {
        // The wait runs the event loop, which the promotion timer needs in order to fire. The
        // result is false if the page has not come within 10 s.
        return QTest::qWaitFor([&] { return Form->pcTop->currentWidget() == APage; }, 10000);
    }
    // The control with the keyboard focus, once the window is active again: after a dialog the
    // off-screen platform leaves activating it to the test, as a window manager would.
    QWidget* Focused() const {
        // May return null when no control has the focus, so callers that go on to use the control
        // check it first.
        Form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        return QApplication::focusWidget();
    }
    bool BalloonShown() const { return Form->BalloonHint()->isVisible(); }
    // A hidden balloon gives an empty text, whatever its label still holds, so one comparison with
    // the expected text also checks that the balloon is visible.
    QString BalloonText() const {
        return BalloonShown() ? Form->BalloonHint()->TextLabel()->text() : QString();
    }

    std::unique_ptr<TTestForm> Form;
};

// ---- Pages and heights
// ---------------------------------------------------------------------------------------

TEST_F(BaseMainForm, EveryStateHasItsPagePairAndClientHeight) {
    // Top and Bottom are pointers to members because the table is built before any form exists and
    // every case makes its own. An empty Enter means the state right after creation.
    struct TCase {
        const char* Name;
        QStringList Arguments;
        std::function<void(TTestForm&)> Enter;
        QWidget* TTestForm::*Top;
        QWidget* TTestForm::*Bottom;
        int Height;
        bool Bar;
        bool Sweeping;
    };
    // The sums are the window's height from top to bottom, for example 135 + 248 + 37 + 48 = 468
    // for the input page. A picture page makes the window 50 higher than the header pages: 420
    // against 370 with the same progress page below.
    const TCase cases[] = {
        {"input", NormalArgs, {}, &TTestForm::tsMain, &TTestForm::tsInput, 135 + 248 + 37 + 48, false, false},
        {"update offer",
         UpdateArgs,
         {},
         &TTestForm::tsUpdate,
         &TTestForm::tsUpdateBottom,
         135 + 56 + 28 + 40,
         false,
         false},
        // The centred Cancel button sits at 157.5 in the form: 135 + 234.5, halves to even.
        {"request", NormalArgs,
         [](TTestForm& F) {
             F.ShowTopPage(F.tsProgressTop);
             F.ShowBottomPage(F.tsProgressMarq);
         },
         &TTestForm::tsProgressTop, &TTestForm::tsProgressMarq, 370, true, true},
        {"download before the first picture", NormalArgs,
         [](TTestForm& F) { F.ShowBottomPage(F.tsProgress); }, &TTestForm::tsMain, &TTestForm::tsProgress,
         370, true, false},
        {"download, size known", NormalArgs,
         [](TTestForm& F) {
             // The bottom page comes first here and the top page first in the next case. The
             // height must come out as 420 both ways, so a change of either page has to lay out
             // the window again.
             F.ShowBottomPage(F.tsProgress);
             F.ShowTopPage(F.tsPromo);
         },
         &TTestForm::tsPromo, &TTestForm::tsProgress, 420, true, false},
        {"download, retrying", NormalArgs,
         [](TTestForm& F) {
             F.ShowTopPage(F.tsOnlineAdds);
             F.ShowBottomPage(F.tsProgressMarq);
         },
         &TTestForm::tsOnlineAdds, &TTestForm::tsProgressMarq, 420, true, true},
        {"install", UpdateArgs,
         [](TTestForm& F) {
             F.ShowTopPage(F.tsPromo);
             // Hidden before the page is shown, as the page's height depends on the button:
             // without it the same pair of pages is 185 + 30 + 17 + 40 = 272 high and not 420.
             F.FCancelMargButton->hide();
             F.ShowBottomPage(F.tsProgressMarq);
         },
         &TTestForm::tsPromo, &TTestForm::tsProgressMarq, 185 + 30 + 17 + 40, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestForm& form = Make(c.Arguments);
        if (c.Enter)
            c.Enter(form);
        EXPECT_EQ(form.pcTop->currentWidget(), form.*c.Top);
        EXPECT_EQ(form.pcBottom->currentWidget(), form.*c.Bottom);
        // The form is never shown in this test, so isVisible() would be false for every page.
        // isVisibleTo() tells whether the page would appear once the form does.
        EXPECT_TRUE((form.*c.Top)->isVisibleTo(&form));
        EXPECT_TRUE((form.*c.Bottom)->isVisibleTo(&form));
        EXPECT_EQ(form.size(), QSize(640, c.Height));
        EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the user cannot resize it";
        EXPECT_EQ(!form.prMain->isHidden(), c.Bar);
        EXPECT_EQ(form.ShapeLine->isHidden(), c.Bar);
        EXPECT_EQ(form.FloatAnimation1()->state() == QAbstractAnimation::Running, c.Sweeping);
        // The bands tile the window: the bar (when shown) right under the top band, the panel to the end.
        const int panelTop = form.pcTop->height() + (c.Bar ? 8 : 0);
        // The panel takes what is left below the top band and the bar. With a top band of 185 and
        // the bar's 8, it would start at 193 and be 227 high in a window of 420.
        EXPECT_EQ(form.pnlBottom->geometry(), QRect(0, panelTop, 640, c.Height - panelTop));
        EXPECT_EQ(form.pcBottom->geometry(), form.pnlBottom->rect());
    }
}

TEST_F(BaseMainForm, TheActiveBottomPageAgainChangesNothing) {
    TTestForm& form = Make();
    form.ShowBottomPage(form.tsProgressMarq);
    QPropertyAnimation* sweep = form.FloatAnimation1();
    ASSERT_EQ(sweep->state(), QAbstractAnimation::Running);
    // One loop of the animation is a sweep there and back: twice SweepMs, so 20000 ms here, with
    // the value 100 reached at the half. A loop count of -1 repeats it until it is stopped.
    EXPECT_EQ(sweep->duration(), 2 * ShortTimings.SweepMs);
    EXPECT_EQ(sweep->loopCount(), -1);
    EXPECT_EQ(sweep->keyValueAt(0.5).toInt(), 100);
    // Two marks that a second layout or a restarted sweep would wipe out: a position in the middle
    // of the sweep and a height that no page asks for.
    sweep->setCurrentTime(4000);
    form.setFixedSize(640, 300);

    form.ShowBottomPage(form.tsProgressMarq);
    // The exact value can be compared because an animation moves on only with the event loop,
    // which does not run between the two lines.
    EXPECT_EQ(sweep->currentTime(), 4000);
    EXPECT_EQ(form.height(), 300);

    // A different page does the full work again: the sweep stops and the height of 300 set by hand
    // gives way to the page's own 370.
    form.ShowBottomPage(form.tsProgress);
    EXPECT_EQ(sweep->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(form.height(), 370);
}

TEST_F(BaseMainForm, CreationFillsTextsTitlesAndLogosOfTheMode) {
    struct TCase {
        const char* Name;
        QStringList Arguments;
        QString Title;
        QString Headline;
    };
    // With the version "Unknown" the headline has neither number nor "v", and the blanks on both
    // sides of the gap stay: two of them between the name and "is".
    const TCase cases[] = {
        {"normal", NormalArgs, "Testly Installation", "Testly v2.5 is available for download"},
        {"update", UpdateArgs, "Update - Testly", "Testly v2.5 is available for download"},
        {"update, unknown version",
         {"mini-installer", "/update", "https://dl.example.com/setup.exe", "Unknown", "0"},
         "Update - Testly",
         "Testly  is available for download"},
        // The version comes from outside: markup in it is shown as written.
        {"update, markup in the version",
         {"mini-installer", "/update", "https://dl.example.com/setup.exe", "<b>3</b>", "0"},
         "Update - Testly",
         "Testly v<b>3</b> is available for download"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Empty timings stand for the product's own, which is why the balloon's timer is expected
        // at 5000 ms below and not at the 30 ms of ShortTimings.
        TTestForm& form = Make(c.Arguments, {});
        EXPECT_EQ(form.windowTitle(), c.Title);
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), c.Title);
        EXPECT_EQ(form.UpdateMode(), c.Arguments.size() > 1);
        if (c.Arguments.size() > 1) {
            EXPECT_EQ(form.lUpdateMainLabel->text(), c.Headline);
        }
        // This keeps markup in the version from being interpreted. A QLabel left at its default
        // guesses the format from the text and would show such a version in bold.
        EXPECT_EQ(form.lUpdateMainLabel->textFormat(), Qt::PlainText);
        EXPECT_EQ(form.lbHeader->text(), "Testly Setup Wizard");
        EXPECT_EQ(form.lblHeaderProgress->text(), "Testly Setup Wizard");
        EXPECT_EQ(form.lblTextProgress->text(), "Please wait");
        EXPECT_EQ(form.btUpdateUpdateBottom->text(), "Install (Testly will be closed)");
        EXPECT_EQ(form.btDownload->text(), "Proceed to Installation");
        EXPECT_EQ(form.FrameAgreements1->cbSubscribeToNews->text(),
                  "Access personalized support, free demo and special offers");
        EXPECT_EQ(form.llOpenReleaseNotes->Layout()->Text(), "Click here to see what's new");
        EXPECT_EQ(form.lbProgress->text(), "");
        EXPECT_EQ(form.lbProgressMarguee->text(), "");
        const QImage welcome = mi::LoadPictureResource("WELCOME").toImage();
        // This program carries no cobranding block, so all three logo places have the built-in
        // picture as soon as the form is created. The reseller test further down covers a program
        // with a block.
        for (const QLabel* logo : {form.iMainLogo, form.iLogoProgress, form.Image2})
            EXPECT_EQ(logo->pixmap().toImage(), welcome) << logo->objectName().toStdString();
        EXPECT_TRUE(form.NeedExitConfirmation());
        EXPECT_FALSE(form.CancelPressed());
        ASSERT_NE(form.BalloonHint(), nullptr);
        EXPECT_EQ(form.BalloonHint()->Delay, 150);
        EXPECT_FALSE(BalloonShown());
        EXPECT_FALSE(form.timerPromo()->isActive());
        EXPECT_FALSE(form.timerHideHint()->isActive());
        EXPECT_EQ(form.timerHideHint()->interval(), 5000);
    }
}

TEST_F(BaseMainForm, HeadlineMarginsFollowItsHeight) {
    // The form has to be shown: Qt holds back the resize event of a hidden widget until it
    // appears, and the margins would not follow the resize calls below.
    TTestForm& form = Shown(UpdateArgs);
    // One line of the headline: the low margins.
    EXPECT_LT(form.lUpdateMainLabel->height(), 95);
    EXPECT_EQ(form.lUpdateMainLabel->y(), 8 + 2);
    const struct {
        // The margins change at a headline height of 95. At 94 the headline starts at 8 + 2 = 10
        // and the notes link at 10 + 94 + 8 = 112; at 95 they start at 24 and 24 + 95 + 16 = 135.
        // The last row goes back down, to show that the wide margins are given up again.
        int Height;
        int HeadlineTop;
        int NotesGap;
    } cases[] = {{94, 2, 8}, {95, 16, 16}, {40, 2, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Height);
        // Stands in for a headline that wraps into more lines. The positions are read straight
        // after the call, so they have to follow within it and not at a later pass of the event
        // loop.
        form.lUpdateMainLabel->resize(form.lUpdateMainLabel->width(), c.Height);
        EXPECT_EQ(form.lUpdateMainLabel->y(), 8 + c.HeadlineTop);
        EXPECT_EQ(form.llOpenReleaseNotes->y(), 8 + c.HeadlineTop + c.Height + c.NotesGap);
    }
}

// ---- Consents and the balloon
// --------------------------------------------------------------------------------

TEST_F(BaseMainForm, ConsentBalloonsNameTheFirstMissingConsent) {
    TTestForm& form = Shown();
    mi::TFrameAgreements& frame = *form.FrameAgreements1;

    QTest::mouseClick(form.btDownload, Qt::LeftButton);
    EXPECT_EQ(BalloonText(), "Please accept License agreement");
    EXPECT_EQ(form.BalloonHint()->PlacementTarget(), frame.chkAgreeWithLicense);

    // Privacy given, licence not: still the licence first.
    QTest::mouseClick(frame.chkPrivacyPolicy, Qt::LeftButton);
    QTest::mouseClick(form.btDownload, Qt::LeftButton);
    EXPECT_EQ(BalloonText(), "Please accept License agreement");

    // Takes the privacy consent back and gives the licence, so this attempt lacks only the second
    // consent and has to get the second message.
    QTest::mouseClick(frame.chkPrivacyPolicy, Qt::LeftButton);
    QTest::mouseClick(frame.chkAgreeWithLicense, Qt::LeftButton);
    QTest::mouseClick(form.btDownload, Qt::LeftButton);
    EXPECT_EQ(BalloonText(), "Please grant permission to proceed");
    EXPECT_EQ(form.BalloonHint()->PlacementTarget(), frame.chkPrivacyPolicy);
    // Three presses so far, each with a consent missing, and none got past the check.
    EXPECT_EQ(form.Proceeded, 0);

    QTest::mouseClick(frame.chkPrivacyPolicy, Qt::LeftButton);
    QTest::mouseClick(form.btDownload, Qt::LeftButton);
    EXPECT_EQ(form.Proceeded, 1);
    // The subscription stays optional.
    EXPECT_FALSE(frame.cbSubscribeToNews->isChecked());
}

TEST_F(BaseMainForm, BalloonClosesAfterItsTimeOnAClickOnThePageAndWithTheNextHint) {
    TTestForm& form = Shown();
    QTimer* timer = form.timerHideHint();
    EXPECT_EQ(timer->interval(), ShortTimings.HideHintMs);

    // With ShortTimings the balloon lasts 30 ms. It cannot close before the next check, because
    // its timer needs the event loop and that first runs in the wait after it.
    form.ShowValidationHint(form.FrameAgreements1->chkAgreeWithLicense, "first");
    ASSERT_TRUE(BalloonShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !BalloonShown(); }, 10000));
    EXPECT_FALSE(timer->isActive());

    // A second hint closes the first and starts the time again.
    timer->setInterval(3600000);
    timer->setTimerType(Qt::PreciseTimer); // to read the time left to the millisecond
    form.ShowValidationHint(form.FrameAgreements1->chkAgreeWithLicense, "first");
    // Lets the first hint's time run down by about 50 ms. If the second hint did not restart the
    // timer, the time left could only be lower than the value read here; a restart brings it back
    // to the full hour.
    QTest::qWait(50);
    const int leftOfFirst = timer->remainingTime();
    form.ShowValidationHint(form.FrameAgreements1->chkPrivacyPolicy, "second");
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->remainingTime(), leftOfFirst);
    EXPECT_EQ(BalloonText(), "second");
    EXPECT_EQ(form.BalloonHint()->PlacementTarget(), form.FrameAgreements1->chkPrivacyPolicy);

    // Anywhere on the page, away from its controls.
    QTest::mouseClick(form.tsInput, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(BalloonShown());
}

// ---- Closing and cancelling
// ----------------------------------------------------------------------------------

TEST_F(BaseMainForm, ExitQuestionAnsweredNoKeepsTheWindow) {
    TTestForm& form = Shown();
    // The answers are used up in order: the first close is declined, the second confirmed.
    TDialogAnswerer answers({QB::No, QB::Yes});
    // QWidget::close() returns false when the window refuses the close event. The application must
    // then not count as terminated either, or the work in progress would stop behind a window that
    // is still open.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(mi::IsApplicationTerminated());

    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(mi::IsApplicationTerminated());
    EXPECT_EQ(answers.Texts, (QStringList{ExitQuestion, ExitQuestion}));
    EXPECT_EQ(answers.Icons.value(0), QB::Question);
}

// The application's own event loop: a confirmed close ends it after one question.
TEST_F(BaseMainForm, ConfirmedCloseEndsTheRunningApplicationAfterOneQuestion) {
    TTestForm& form = Shown();
    TDialogAnswerer answers({QB::Yes});
    // Posted, so that the close happens inside the application's loop, which it must then end. The
    // result 0 comes from that end; the guard in RunApplication would give 1.
    QTimer::singleShot(0, &form, [&form] { form.close(); });
    EXPECT_EQ(RunApplication(), 0);
    EXPECT_EQ(answers.Texts, QStringList{ExitQuestion});
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(mi::IsApplicationTerminated());
}

TEST_F(BaseMainForm, RequestToEndEndsTheApplicationWhileTheExitQuestionWaits) {
    TTestForm& form = Shown();
    // The question stays open; the system's request to end (SIGTERM) arrives meanwhile.
    zk::TDialogService::SetDialogShownHook([&form](QMessageBox& ABox) {
        // The timer fires in the message box's own nested loop. The request therefore has to end
        // that loop as well as the application's, with the question still unanswered.
        QTimer::singleShot(0, &ABox, [&form] { form.CloseWithoutQuestion(); });
    });
    QTimer::singleShot(0, &form, [&form] { form.close(); });
    EXPECT_EQ(RunApplication(), 0);
    // The hook is shared by the process and refers to this test's form, so it is removed before
    // the form is destroyed.
    zk::TDialogService::SetDialogShownHook({});
    EXPECT_TRUE(mi::IsApplicationTerminated());
}

TEST_F(BaseMainForm, CancelAsksAndOnYesStopsTheWorkOrClosesInUpdateMode) {
    // Result is what the pressed button keeps, CancelPressed is the form's flag. They can differ:
    // in update mode the download page goes on to the exit question and leaves the flag alone.
    struct TCase {
        const char* Name;
        QStringList Arguments;
        mi::TCancelButton* TTestForm::*Button;
        QWidget* TTestForm::*Page;
        std::deque<QB::StandardButton> Answers;
        QStringList Questions;
        mi::TModalResult Result;
        bool CancelPressed;
        bool Closed;
    };
    // In normal mode a yes sets the flag and leaves the window open. In update mode the download
    // page asks the exit question next: yes closes the window, no keeps it, and the button keeps
    // mrCancel in both cases. The sweeping page sets the flag in both modes, without a second
    // question.
    const TCase cases[] = {
        {"progress, no",
         NormalArgs,
         &TTestForm::FCancelButton,
         &TTestForm::tsProgress,
         {QB::No},
         {CancelQuestion},
         mi::mrNone,
         false,
         false},
        {"progress, yes",
         NormalArgs,
         &TTestForm::FCancelButton,
         &TTestForm::tsProgress,
         {QB::Yes},
         {CancelQuestion},
         mi::mrCancel,
         true,
         false},
        {"sweeping bar, yes",
         NormalArgs,
         &TTestForm::FCancelMargButton,
         &TTestForm::tsProgressMarq,
         {QB::Yes},
         {CancelQuestion},
         mi::mrCancel,
         true,
         false},
        {"update, progress, yes to both",
         UpdateArgs,
         &TTestForm::FCancelButton,
         &TTestForm::tsProgress,
         {QB::Yes, QB::Yes},
         {CancelQuestion, ExitQuestion},
         mi::mrCancel,
         false,
         true},
        {"update, progress, yes then no",
         UpdateArgs,
         &TTestForm::FCancelButton,
         &TTestForm::tsProgress,
         {QB::Yes, QB::No},
         {CancelQuestion, ExitQuestion},
         mi::mrCancel,
         false,
         false},
        // The update's download goes on; the road reads the flag when it has ended.
        {"update, sweeping bar, yes",
         UpdateArgs,
         &TTestForm::FCancelMargButton,
         &TTestForm::tsProgressMarq,
         {QB::Yes},
         {CancelQuestion},
         mi::mrCancel,
         true,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestForm& form = Shown(c.Arguments);
        form.ShowBottomPage(form.*c.Page);
        TDialogAnswerer answers(c.Answers);
        QTest::mouseClick(form.*c.Button, Qt::LeftButton);
        EXPECT_EQ(answers.Texts, c.Questions);
        EXPECT_EQ((form.*c.Button)->ModalResult(), c.Result);
        // The button's cancel source follows its result: it is cancelled exactly when the first
        // question was answered yes, even if the exit question is then declined.
        EXPECT_EQ((form.*c.Button)->CancelSource()->IsCancelled(), c.Result == mi::mrCancel);
        EXPECT_EQ(form.CancelPressed(), c.CancelPressed);
        EXPECT_EQ(!form.isVisible(), c.Closed);
        // Setting the flag alone must not end the application; only a window that really closed
        // does.
        EXPECT_EQ(mi::IsApplicationTerminated(), c.Closed);
    }
}

TEST_F(BaseMainForm, UpdateOfferCancelAsksTheExitQuestion) {
    TTestForm& form = Shown(UpdateArgs);
    // The Cancel of the offer page goes straight to the exit question. The question about
    // cancelling progress belongs to the progress pages and must not appear in the list.
    TDialogAnswerer answers({QB::No, QB::Yes});
    QTest::mouseClick(form.btCancelUpdateBottom, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    QTest::mouseClick(form.btCancelUpdateBottom, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(answers.Texts, (QStringList{ExitQuestion, ExitQuestion}));
}

TEST_F(BaseMainForm, ReturnToInputWarnsOrClosesWithoutAQuestion) {
    for (const QStringList& arguments : {NormalArgs, UpdateArgs}) {
        SCOPED_TRACE(arguments.size());
        TTestForm& form = Shown(arguments);
        // Gives ReturnToInput something to undo: a running picture timer, a promotion page at the
        // top and a progress page at the bottom.
        form.StartPromotionCycle();
        form.ShowBottomPage(form.tsProgress);
        ASSERT_TRUE(WaitForTopPage(form.tsPromo));

        TDialogAnswerer answers({QB::Ok});
        form.ReturnToInput("Unable to download installer.");
        EXPECT_EQ(answers.Texts, QStringList{"Unable to download installer."});
        EXPECT_EQ(answers.Icons.value(0), QB::Warning);
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.timerPromo()->isActive());
        EXPECT_EQ(form.pcTop->currentWidget(), form.UpdateMode() ? form.tsUpdate : form.tsMain);
        EXPECT_EQ(form.pcBottom->currentWidget(), form.UpdateMode() ? form.tsUpdateBottom : form.tsInput);
        // The heights of the two start pages again: 135 + 56 + 28 + 40 = 259 for the update offer
        // and 135 + 248 + 37 + 48 = 468 for the input page.
        EXPECT_EQ(form.height(), form.UpdateMode() ? 259 : 468);

        // An empty message means that there is nothing to warn about: the window closes and the
        // application ends. An exit question here would be recorded as a second text, so the size
        // of 1 below shows that none was asked.
        form.ReturnToInput("");
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(mi::IsApplicationTerminated());
        EXPECT_EQ(answers.Texts.size(), 1);
    }
}

// ---- Keyboard and accessibility
// ------------------------------------------------------------------------------

TEST_F(BaseMainForm, KeyboardReachesEveryControlAndPressesThePageButtons) {
    TTestForm& form = Shown();
    mi::TFrameAgreements& frame = *form.FrameAgreements1;
    QStringList order;
    // The first round records where the focus starts, the other six press Tab once each. The
    // seventh entry repeats the first, which shows that the order is a closed circle with no
    // further stops.
    for (int i = 0; i < 7; ++i) {
        if (i > 0)
            QTest::keyClick(Focused(), Qt::Key_Tab);
        ASSERT_NE(Focused(), nullptr) << order.join(' ').toStdString();
        order << Focused()->objectName();
    }
    // The links are Tab stops between their boxes, in reading order.
    EXPECT_EQ(order, (QStringList{"chkAgreeWithLicense", "lblLicenseAgreement", "chkPrivacyPolicy",
                                  "lblPrivacyPolicy", "cbSubscribeToNews", "btDownload", "chkAgreeWithLicense"}));

    // Space works the focused box; Enter anywhere on the page is "Proceed to Installation".
    QTest::keyClick(Focused(), Qt::Key_Space);
    EXPECT_TRUE(frame.chkAgreeWithLicense->isChecked());
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(BalloonText(), "Please grant permission to proceed");
    frame.chkPrivacyPolicy->setFocus();
    QTest::keyClick(Focused(), Qt::Key_Space);
    // Return was pressed above and the keypad's Enter is pressed here; Qt reports them as
    // different keys and both have to work the page's button.
    QTest::keyClick(Focused(), Qt::Key_Enter);
    EXPECT_EQ(form.Proceeded, 1);

    // Escape is the page's Cancel button.
    TDialogAnswerer answers({QB::No, QB::No});
    form.ShowBottomPage(form.tsProgress);
    // Showing the page moves the focus to its Cancel button, as the control that had it is no
    // longer visible.
    EXPECT_EQ(Focused(), form.FCancelButton);
    QTest::keyClick(Focused(), Qt::Key_Escape);
    form.ShowBottomPage(form.tsProgressMarq);
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_EQ(answers.Texts, (QStringList{CancelQuestion, CancelQuestion}));
    // Without its Cancel button the install page has nothing to press.
    form.FCancelMargButton->hide();
    // Sent to the form itself, because the hidden button can no longer hold the focus. Escape must
    // neither ask a question nor close the window, so the count of questions stays at 2.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(answers.Texts.size(), 2);
}

TEST_F(BaseMainForm, TheFocusComesBackAfterADialogAndEscapeClosesTheBalloon) {
    TTestForm& form = Shown();
    mi::TFrameAgreements& frame = *form.FrameAgreements1;
    // A question answered no: back where it was.
    frame.chkPrivacyPolicy->setFocus();
    // No is for the cancel question, Ok for the warning that ReturnToInput shows.
    TDialogAnswerer answers({QB::No, QB::Ok});
    EXPECT_FALSE(form.ConfirmCancel());
    EXPECT_EQ(Focused(), frame.chkPrivacyPolicy);
    // A warning after the download page: its Cancel is gone, the input page's first control has it.
    form.ShowBottomPage(form.tsProgress);
    EXPECT_EQ(Focused(), form.FCancelButton);
    form.ReturnToInput("Unable to download installer.");
    EXPECT_EQ(answers.Texts.size(), 2);
    EXPECT_EQ(Focused(), frame.chkAgreeWithLicense) << (Focused() ? Focused()->objectName().toStdString() : "none");

    // Escape closes the balloon, and only the balloon.
    QTest::keyClick(Focused(), Qt::Key_Return);
    // No consent was given in this test, so Return pressed the page's button and brought up the
    // licence hint.
    ASSERT_TRUE(form.BalloonHint()->isVisible());
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_FALSE(form.BalloonHint()->isVisible());
    EXPECT_TRUE(form.isVisible());
    // Still two questions: the Escape that closed the balloon did not also count as Cancel or as
    // closing the window.
    EXPECT_EQ(answers.Texts.size(), 2);
}

TEST_F(BaseMainForm, UpdateOfferTakesTabAndEscape) {
    TTestForm& form = Shown(UpdateArgs);
    EXPECT_EQ(Focused(), form.btUpdateUpdateBottom);
    QTest::keyClick(Focused(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), form.btCancelUpdateBottom);
    TDialogAnswerer answers({QB::No});
    // The focus is on the offer's Cancel button here, but Escape asks the same question that a
    // click on that button does.
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_EQ(answers.Texts, QStringList{ExitQuestion});
}

TEST_F(BaseMainForm, EveryVisibleControlHasAnAccessibleName) {
    const std::function<void(TTestForm&)> states[] = {
        [](TTestForm&) {},
        [](TTestForm& F) {
            // Both progress labels are empty at creation, and a label with no text may have no
            // name to give. The states therefore set a text first, as in real use.
            F.SetProgressText("Sending request");
            F.ShowTopPage(F.tsProgressTop);
            F.ShowBottomPage(F.tsProgressMarq);
        },
        [](TTestForm& F) {
            F.SetProgressText("Downloading");
            F.ShowNextPromotion();
            F.ShowBottomPage(F.tsProgress);
        },
    };
    for (const QStringList& arguments : {NormalArgs, UpdateArgs}) {
        for (const auto& enter : states) {
            TTestForm& form = Shown(arguments);
            enter(form);
            for (QWidget* control : form.findChildren<QWidget*>()) {
                const bool isControl = qobject_cast<QAbstractButton*>(control) ||
                                       qobject_cast<QLabel*>(control) || qobject_cast<QProgressBar*>(control);
                // Hidden pages are skipped: isVisible() is false for a control when one of its
                // parents is hidden. Each state thus checks only the pages it shows, and the loops
                // go through three states in both modes.
                if (!isControl || !control->isVisible())
                    continue;
                const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
                EXPECT_FALSE(name.trimmed().isEmpty()) << control->objectName().toStdString();
            }
        }
    }
}

// ---- Promotion pictures
// --------------------------------------------------------------------------------------

TEST_F(BaseMainForm, PicturesRotateInOrderAndASecondDownloadBeginsWithTheSecond) {
    TTestForm& form = Shown();
    form.StartPromotionCycle();
    EXPECT_TRUE(form.timerPromo()->isActive());
    // The timer has two intervals: a short first one, so that a picture appears at once, and the
    // regular one, set when that first picture comes. The regular one is an hour here, so only the
    // explicit calls below move the rotation on.
    EXPECT_EQ(form.timerPromo()->interval(), ShortTimings.PromoFirstTickMs);
    ASSERT_TRUE(WaitForTopPage(form.tsPromo));
    EXPECT_EQ(form.timerPromo()->interval(), ShortTimings.PromoIntervalMs);
    // The input page is still at the bottom, as the cycle changes only the top: 518, which is 50
    // more than the 468 with the plain header.
    EXPECT_EQ(form.height(), 185 + 248 + 37 + 48);

    QList<int> shown{ShownPromo()};
    for (int i = 0; i < 5; ++i) {
        form.ShowNextPromotion();
        shown << ShownPromo();
    }
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(form.PromotionRotation()->PromotionCount(), 5);

    TDialogAnswerer answers({QB::Ok});
    form.ReturnToInput("Download failed");
    form.StartPromotionCycle();
    ASSERT_TRUE(WaitForTopPage(form.tsPromo));
    // The fifth step above had come round to picture 1, so 2 is the next in order. The place in
    // the rotation outlives ReturnToInput; a rotation built anew would show 1 again.
    EXPECT_EQ(ShownPromo(), 2);
}

TEST_F(BaseMainForm, ProductTimingsAreOneMillisecondThenTenSeconds) {
    TTestForm& form = Make(NormalArgs, {});
    form.StartPromotionCycle();
    EXPECT_EQ(form.timerPromo()->interval(), 1);
    ASSERT_TRUE(WaitForTopPage(form.tsPromo));
    EXPECT_EQ(form.timerPromo()->interval(), 10000);
    // Twice the product's sweep time of 10 s, for the way there and back.
    EXPECT_EQ(form.FloatAnimation1()->duration(), 20000);
    form.StopPromotionCycle();
    EXPECT_FALSE(form.timerPromo()->isActive());
    // Stopping the cycle also puts the mode's own header page back in place of the picture.
    EXPECT_EQ(form.pcTop->currentWidget(), form.tsMain);
}

// ---- Online ads from a local ad server
// -----------------------------------------------------------------------

QByteArray Png(QColor AColor, QSize ASize = {500, 175}) {
    // PNG keeps the colours exactly, so a test can recognise a picture by one pixel. The default
    // size has its middle at (250, 87), the point read below.
    QImage image(ASize, QImage::Format_RGB32);
    image.fill(AColor);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// A BMP header that announces a picture of AWidth x AHeight, without its pixels.
QByteArray BmpHeader(int32_t AWidth, int32_t AHeight) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // BMP fields are little-endian and QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // Written raw, since the stream's own operator for strings would put a length in front.
    out.writeRawData("BM", 2);
    // The two BMP headers take 14 + 40 = 54 bytes, which is also where the pixels begin. 100000 x
    // 100000 pixels at 3 bytes each would be 30,000,000,000 bytes, while only the 64 zero bytes
    // appended below follow.
    out << quint32(54 + 64) << quint32(0) << quint32(54);
    out << quint32(40) << AWidth << AHeight << quint16(1) << quint16(24) << quint32(0) << quint32(0)
        << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    data.append(64, '\0');
    return data;
}

std::string Snippet(const std::string& APage, const std::string& APicture) {
    // The ad is the image inside the link. The second image, one pixel wide, is there to be told
    // apart from it: the tests expect the page and the picture of the first.
    return "<div><a href='" + APage + "'><img src='" + APicture + "' width='500'></a>" +
           "<img src='http://127.0.0.1/view?a=1&amp;b=2' width='1'></div>";
}

class OnlineAds : public BaseMainForm {
protected:
    // As the program starts: the log service (and with it the service registry) before any ad worker.
    void SetUp() override {
        BaseMainForm::SetUp();
        mi::RegisterLoggingService();
        mi::CreateAdsCache();
    }
    void TearDown() override {
        // The cache goes before the log service, the reverse of SetUp, so that the service is
        // there for as long as the cache is.
        mi::FreeAdsCache();
        mi::UnregisterLoggingService();
        BaseMainForm::TearDown();
    }
    mi::TAddsDownloader& Ads() const { return *mi::AdsCache(); }
    // Fetches ACount ads and waits until every worker has ended.
    void Fetch(int ACount) {
        Ads().DownloadAndCacheAds(QString::fromStdString(Server.Url("/ads?zone=1")), ACount);
        // A failed ASSERT leaves only this helper and not the test that called it, so a test that
        // needs a certain number of ads checks the count itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ads().RunningCount() == 0; }, 20000));
    }
    // The rotation's first picture after a download starts.
    void StartDownload(TTestForm& AForm) {
        // Waits for the header page to go, not for a certain picture page, because an ad and a
        // built-in picture end up on different pages. The caller checks which one came. It suits
        // the normal mode, whose header is tsMain.
        AForm.ShowBottomPage(AForm.tsProgress);
        AForm.StartPromotionCycle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return AForm.pcTop->currentWidget() != AForm.tsMain; }, 10000));
    }

    THttpServer Server;
};

TEST_F(OnlineAds, ThreeAdsRotateInTheOrderTheyFinishedBeforeAnyBuiltInPicture) {
    // Every ad request gets its own ad; each picture waits until the test lets it go.
    std::mutex lock;
    // The server answers on threads of its own, so the lock guards both the counter of served ads
    // and the set of released pictures.
    std::condition_variable changed;
    std::set<int> released;
    int served = 0;
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
    Server.On("/ads", [&](const httplib::Request&, httplib::Response& AResponse) {
        std::lock_guard guard(lock);
        // Numbers the ads by the arrival of their requests; ad k links to page k and picture k,
        // whichever worker asked for it.
        const int k = served++;
        AResponse.set_content(
            Snippet(Server.Url("/page" + std::to_string(k)), Server.Url("/pic" + std::to_string(k))),
            "text/html");
    });
    for (int k = 0; k < 3; ++k) {
        const QByteArray png = Png(colors[k]);
        Server.On(
            "/pic" + std::to_string(k), [&, k, png](const httplib::Request&, httplib::Response& AResponse) {
                std::unique_lock guard(lock);
                // The wait gives the lock up, so other requests are answered meanwhile. Its limit
                // of 20 s lets the handler return even when the test failed before it released the
                // picture.
                changed.wait_for(guard, std::chrono::seconds(20), [&] { return released.count(k) > 0; });
                AResponse.set_content(png.toStdString(), "image/png");
            });
    }
    Ads().DownloadAndCacheAds(QString::fromStdString(Server.Url("/ads?zone=1")), 3);
    // Each picture is released only after the previous one is in the cache, so the ads finish in
    // the order 2, 0, 1 although they were requested together.
    for (int k : {2, 0, 1}) {
        const int before = Ads().Adds().Count();
        {
            std::lock_guard guard(lock);
            released.insert(k);
        }
        changed.notify_all();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ads().Adds().Count() == before + 1; }, 20000));
    }

    TTestForm& form = Shown();
    StartDownload(form);
    QStringList pages{form.CurrentAddUrl()};
    QList<QRgb> middles{form.imgOnlineAdds->pixmap().toImage().pixel(250, 87)};
    EXPECT_EQ(form.pcTop->currentWidget(), form.tsOnlineAdds);
    for (int i = 0; i < 3; ++i) {
        form.ShowNextPromotion();
        // Address and picture are recorded at each step, so an ad shown with another ad's link
        // would be noticed.
        pages << form.CurrentAddUrl();
        middles << form.imgOnlineAdds->pixmap().toImage().pixel(250, 87);
    }
    const auto page = [&](int k) { return QString::fromStdString(Server.Url("/page" + std::to_string(k))); };
    // The finishing order 2, 0, 1 and then the first again: three ads make a full round of their
    // own.
    EXPECT_EQ(pages, (QStringList{page(2), page(0), page(1), page(2)}));
    EXPECT_EQ(middles, (QList<QRgb>{QColor(Qt::blue).rgb(), QColor(Qt::red).rgb(), QColor(Qt::green).rgb(),
                                    QColor(Qt::blue).rgb()}));
    EXPECT_EQ(form.pcTop->currentWidget(), form.tsOnlineAdds);
    EXPECT_EQ(form.height(), 420);
    EXPECT_EQ(form.PromotionRotation(), nullptr) << "no built-in picture was loaded";
}

TEST_F(OnlineAds, AClickOnAnAdOpensOnlyWebAddresses) {
    testsupport::TBrowserStub browser;
    int served = 0;
    const std::string links[] = {"file:///etc/passwd", "https://ads.example/offer?id=7"};
    Server.On("/ads", [&](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content(Snippet(links[served++ % 2], Server.Url("/pic")), "text/html");
    });
    Server.Reply("/pic", 200, Png(Qt::yellow).toStdString(), "image/png");
    // Two fetches of one ad each, one after the other, fix the order: the file link is always the
    // first in the rotation and the web link the second.
    Fetch(1);
    Fetch(1);
    ASSERT_EQ(Ads().Adds().Count(), 2);

    TTestForm& form = Shown();
    // No ad shown yet: a click opens nothing.
    QTest::mouseClick(form.imgOnlineAdds, Qt::LeftButton);
    StartDownload(form);
    EXPECT_EQ(form.CurrentAddUrl(), QString::fromStdString(links[0]));
    QTest::mouseClick(form.imgOnlineAdds, Qt::LeftButton);
    form.ShowNextPromotion();
    QTest::mouseClick(form.imgOnlineAdds, Qt::LeftButton);
    // The browser is expected to be called once although both ads were clicked.
    ASSERT_TRUE(browser.WaitForOpened(1));
    // The refused address would have come first.
    EXPECT_EQ(browser.Opened(), QStringList{QString::fromStdString(links[1])});
}

TEST_F(OnlineAds, HostileRepliesNeverReachTheWindow) {
    struct TCase {
        const char* Name;
        std::function<void(THttpServer&)> Serve;
    };
    const TCase cases[] = {
        {"reply larger than its cap",
         [](THttpServer& S) {
             std::string huge = Snippet(S.Url("/page"), S.Url("/pic"));
             // The reply begins with a complete ad whose picture can be fetched. Only its size,
             // over 3 MiB, is a reason to refuse it, so a downloader that cut the reply short and
             // used the beginning would show that ad and fail the case.
             huge.append(3 << 20, 'x');
             S.Reply("/ads", 200, huge, "text/html");
             S.Reply("/pic", 200, Png(Qt::red).toStdString(), "image/png");
         }},
        {"picture cut off",
         [](THttpServer& S) {
             S.Reply("/ads", 200, Snippet(S.Url("/page"), S.Url("/pic")), "text/html");
             S.Drop("/pic", 40000, 100);
         }},
        {"picture that is no picture",
         [](THttpServer& S) {
             S.Reply("/ads", 200, Snippet(S.Url("/page"), S.Url("/pic")), "text/html");
             S.Reply("/pic", 200, "<html>not found</html>", "image/png");
         }},
        {"picture that announces 100000 x 100000 pixels",
         [](THttpServer& S) {
             S.Reply("/ads", 200, Snippet(S.Url("/page"), S.Url("/pic")), "text/html");
             S.Reply("/pic", 200, BmpHeader(100000, 100000).toStdString(), "image/bmp");
         }},
        {"picture larger than its cap",
         [](THttpServer& S) {
             S.Reply("/ads", 200, Snippet(S.Url("/page"), S.Url("/pic")), "text/html");
             S.Reply("/pic", 200, std::string(5 << 20, 'p'), "image/png");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case has its own server, so no reply set up for one case is left for the next. It
        // ends with the round, by which time the wait below has seen all workers finish.
        THttpServer server;
        c.Serve(server);
        Ads().DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=1")), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ads().RunningCount() == 0; }, 20000));

        TTestForm& form = Shown();
        StartDownload(form);
        // With no usable ad the rotation falls back to the built-in pictures and begins with the
        // first of them.
        EXPECT_EQ(form.pcTop->currentWidget(), form.tsPromo);
        EXPECT_EQ(ShownPromo(), 1);
        EXPECT_TRUE(Ads().Adds().IsEmpty()) << "a picture that cannot be shown empties the cache";
        EXPECT_EQ(form.CurrentAddUrl(), "");
    }
}

// ---- The reseller's logo
// -------------------------------------------------------------------------------------

// The cobranding block is read once, from the running program's own file: the window with a block is
// seen in a copy of this test program with the block appended, which runs the same test alone and
// finds the case in this variable.
constexpr char LogoCaseVariable[] = "TESSALY_TEST_LOGO_CASE";
const QColor LogoLeft(0x12, 0x9a, 0x56);
const QColor LogoRight(0xd4, 0x3f, 0x8e);

// Two colours side by side, 400 x 100: wider than the logo places, so its fitting shows.
QByteArray ResellerLogo() {
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(LogoLeft);
    // The temporary painter ends with this statement, so the drawing is complete before the image
    // is saved.
    QPainter(&image).fillRect(200, 0, 200, 100, LogoRight);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

TEST_F(BaseMainForm, ResellerLogoInEveryLogoPlaceOrWelcomeWhenItDoesNotDecode) {
    // The test plays two parts. Without the variable it makes a copy for each case and starts it;
    // with the variable it is such a copy and checks its own window.
    const QString running = qEnvironmentVariable(LogoCaseVariable);
    if (!running.isEmpty()) {
        // The logo is decoded by the ads' decoder, away from the window thread.
        const std::thread::id windowThread = std::this_thread::get_id();
        std::atomic<int> decodedOnWindowThread{0}, decodedElsewhere{0};
        mi::SetAddPictureDecoder([&](const QByteArray& AData) {
            // The decoder may run on another thread than the checks, so the counters are atomic.
            // They show where the decoding took place and how often.
            ++(std::this_thread::get_id() == windowThread ? decodedOnWindowThread : decodedElsewhere);
            QImage image;
            return mi::LoadAddPicture(AData, image) ? QVariant::fromValue(image) : QVariant();
        });
        TTestForm& form = Make();
        // The logo places stay empty until the decoder has finished, also when it fails and the
        // built-in picture takes over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.iMainLogo->pixmap().isNull(); }, 10000));
        // The decoder set above refers to this test's local counters, so it is replaced before
        // they go out of scope.
        mi::SetAddPictureDecoder({});
        EXPECT_EQ(decodedOnWindowThread, 0);
        // One decoding serves all three places.
        EXPECT_EQ(decodedElsewhere, 1);
        const QImage welcome = mi::LoadPictureResource("WELCOME").toImage();
        for (const QLabel* logo : {form.iMainLogo, form.iLogoProgress, form.Image2}) {
            SCOPED_TRACE(logo->objectName().toStdString());
            const QImage shown = logo->pixmap().toImage();
            if (running == "undecodable") {
                EXPECT_EQ(shown, welcome);
                continue;
            }
            // Fitted into 172 x 50, its proportions kept.
            ASSERT_EQ(shown.size(), QSize(172, 43));
            EXPECT_EQ(shown.pixelColor(40, 21), LogoLeft);
            EXPECT_EQ(shown.pixelColor(130, 21), LogoRight);
        }
        return;
    }

    // The second logo begins with the PNG signature and goes on with filler. A look at the first
    // bytes alone would accept it, so it has to fail in the decoder.
    const struct {
        const char* Name;
        QByteArray Logo;
    } cases[] = {
        {"logo", ResellerLogo()},
        {"undecodable", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(200, 'x')},
    };
    // The filter is built from the running test's own names, so it still fits after a rename.
    const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QLatin1String(self->test_suite_name()), QLatin1String(self->name()));
    testsupport::TTempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString copy = QString::fromStdString(temp.File(std::string("installer-") + c.Name));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        // Writing is needed to append the block, execution to start the copy.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString error;
        ASSERT_TRUE(mi::AppendToFile(
            copy,
            mi::CobrandingBlock(mi::CobrandingXml({"Reseller", "r-1", "https://reseller.example", c.Logo})),
            &error))
            << error.toStdString();

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // This is also what keeps the copy from making and starting copies in turn.
        environment.insert(LogoCaseVariable, c.Name);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(copy, {filter});
        ASSERT_TRUE(child.waitForFinished(60000));
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output;
        // The exit code is not enough: a filter that matches no test ends with 0 too. The line
        // about one passed test shows that the case really ran.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    }
}

// ---- Analytics
// -----------------------------------------------------------------------------------------------

using testsupport::TLocalTracker;

class WindowAnalytics : public BaseMainForm {
protected:
    // The tracker class is set before a test makes its form. The address is copied into the
    // function, because the function runs later, when the local variable is gone. Both paths get
    // an empty reply; the events go to the first, and the names are read only from there.
    void SetUp() override {
        BaseMainForm::SetUp();
        Server.Reply("/mp/collect", 204, "").Reply("/g/collect", 204, "");
        const QString host = QString::fromStdString(Server.Url(""));
        zk::SetAnalyticsTrackerClass([host] {
            return std::unique_ptr<zk::TGoogleAnalyticTracker>(
                zk::TGoogleAnalyticTracker::Create<TLocalTracker>(host));
        });
    }
    // The event names of the bodies that arrived, after at least ACount requests.
    QStringList Events(size_t ACount) {
        // Counts all requests, those to the other path included, so ACount is one more than the
        // number of event names when the session also sends its page view.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Server.RequestCount() >= ACount; }, 10000));
        QStringList names;
        for (const testsupport::TRecordedRequest& request : Server.Requests()) {
            if (request.Path != "/mp/collect")
                continue;
            const QString body = QString::fromStdString(request.Body);
            // Takes the first name in each body. A name with capitals or digits does not match and
            // appears as an empty entry, which fails the comparison in the test.
            names << QRegularExpression("\"name\":\"([a-z_]+)\"").match(body).captured(1);
            EXPECT_TRUE(
                body.contains("\"client_id\":\"" + mi::TMIGoogleAnalyticTracker::MachineClientID() + "\""));
        }
        return names;
    }

    THttpServer Server;
};

TEST_F(WindowAnalytics, EventsFlowOnceTheUserConsents) {
    TTestForm& form = Shown();
    QTest::mouseClick(form.btDownload, Qt::LeftButton); // no consent yet: nothing opens the session
    QTest::mouseClick(form.FrameAgreements1->chkAgreeWithLicense, Qt::LeftButton);
    QTest::mouseClick(form.FrameAgreements1->chkPrivacyPolicy, Qt::LeftButton);
    QTest::mouseClick(form.btDownload, Qt::LeftButton);
    QTest::mouseClick(form.btDownload, Qt::LeftButton); // a second attempt keeps the session
    // Destroying the form sends "close", the last event of the session.
    Form.reset();
    // The page view of the session, "app_info", "StartApp"; "Open" came before the consent.
    EXPECT_EQ(Events(4), (QStringList{"app_info", "startapp", "close"}));
    // One page view and three events. The second press with full consent added nothing, or the
    // count would be higher.
    EXPECT_EQ(Server.RequestCount(), 4u);
}

TEST_F(WindowAnalytics, AnUpdateOpensTheSessionAtCreation) {
    // The form is only created and neither shown nor clicked, so the session cannot depend on
    // either.
    Make(UpdateArgs);
    Form.reset();
    // One page view and four events. "open" arrives here, unlike in the normal mode, because the
    // session is already open when it is sent.
    EXPECT_EQ(Events(5), (QStringList{"app_info", "startapp", "open", "close"}));
}

} // namespace
