/*
 * Runs the dialog service on real QMessageBox widgets and checks both what a user sees and what
 * the caller gets back. A test first installs a hook through SetDialogShownHook, in most tests by
 * creating a TDialogAnswerer. The hook plans a timer shot, which the event loop runs later to
 * examine the box and close it; that is how a blocking call gets its answer on the same thread.
 * The hook and the preferred mode are static state of the service: the hook is cleared after use,
 * while the synchronous mode stays set from one test to the next.
 */
#include "zklib/fmx/dialog_service.h"

#include <deque>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using namespace zk;

// What the user saw in one dialog.
struct TSeenDialog {
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Title, Text;
    QStringList Buttons; // button texts, sorted
    // Stays empty when the box has no default button.
    QString DefaultButton;
    bool Modal = false; // it was the active modal dialog when answered
};

// Answers the dialogs that the service shows, as a user would: when a dialog comes up it notes what
// it shows, then presses the next answer's button (or Escape) with the mouse.
class TDialogAnswerer {
public:
    using TAnswer = std::function<void(QMessageBox&)>;
    // The button is looked up when the answer runs, not here, so the box must offer AButton:
    // QMessageBox::button() returns null for a button it does not have.
    static TAnswer Click(QMessageBox::StandardButton AButton) {
        return [AButton](QMessageBox& ABox) { QTest::mouseClick(ABox.button(AButton), Qt::LeftButton); };
    }
    // Compares with the text as Qt holds it, including the ampersand of the access key: "&All"
    // matches and "All" does not. Serves buttons for which QMessageBox has no standard button,
    // such as the one of mbAll. If no text matches, nothing is pressed.
    static TAnswer ClickText(const QString& AText) {
        return [AText](QMessageBox& ABox) {
            for (QAbstractButton* button : ABox.buttons())
                if (button->text() == AText)
                    QTest::mouseClick(button, Qt::LeftButton);
        };
    }
    // The key goes to the box itself and not to a button, so the box decides which result it
    // means. The tests expect mrCancel from an OK/Cancel box and false from a confirmation.
    static TAnswer PressEscape() {
        return [](QMessageBox& ABox) { QTest::keyClick(&ABox, Qt::Key_Escape); };
    }

    // AAnswers are used front to back, one for each dialog shown, and ADelayMs is the least time
    // that a dialog stays open before its answer. The hook keeps `this`, so the object has to live
    // until its dialogs are answered.
    explicit TDialogAnswerer(std::deque<TAnswer> AAnswers, int ADelayMs = 0) : FAnswers(std::move(AAnswers)) {
        TDialogService::SetDialogShownHook([this, ADelayMs](QMessageBox& ABox) {
            // ASSERT_FALSE returns from the lambda on failure, so front() is not reached with an
            // empty queue.
            ASSERT_FALSE(FAnswers.empty()) << "unexpected dialog: " << ABox.text().toStdString();
            TAnswer answer = FAnswers.front();
            FAnswers.pop_front();
            // Even a delay of 0 runs the answer from the event loop, after this hook has returned.
            // With ABox as the context object the shot is dropped if the box is destroyed first.
            // The answer is captured by value because the local variable is gone by then.
            QTimer::singleShot(ADelayMs, &ABox, [this, &ABox, answer] {
                // Recorded before the press, because the press closes the box and ends the modal
                // state that Describe reads.
                Seen.push_back(Describe(ABox));
                answer(ABox);
            });
        });
    }
    // The installed hook refers to this object, so it must not stay behind when the object goes.
    ~TDialogAnswerer() { TDialogService::SetDialogShownHook({}); }

    std::vector<TSeenDialog> Seen;

private:
    static TSeenDialog Describe(QMessageBox& ABox) {
        TSeenDialog seen{ABox.icon(), ABox.windowTitle(), ABox.text()};
        // The access key's ampersand is removed here, so that a button "&Yes" is recorded as
        // "Yes".
        for (QAbstractButton* button : ABox.buttons())
            seen.Buttons << button->text().remove('&');
        // Makes the expected lists independent of the order in which the box returns its buttons:
        // a confirmation is compared with {"No", "Yes"}.
        seen.Buttons.sort();
        if (ABox.defaultButton())
            seen.DefaultButton = ABox.defaultButton()->text().remove('&');
        seen.Modal = QApplication::activeModalWidget() == &ABox;
        return seen;
    }

    std::deque<TAnswer> FAnswers;
};

// Each helper gets one prepared answer. A second dialog would find the queue empty and fail in the
// hook, so one entry in Seen means that exactly one dialog came up.
TEST(DialogServiceTest, ShortcutsShowOneOkDialogOfTheirType) {
    const struct {
        const char* Name;
        void (*Show)(const QString&);
        QMessageBox::Icon Icon;
        const char* Title;
    } cases[] = {
        {"ShowInfo", &TDialogServiceHelper::ShowInfo, QMessageBox::Information, "Information"},
        {"ShowError", &TDialogServiceHelper::ShowError, QMessageBox::Critical, "Error"},
        {"ShowWarning", &TDialogServiceHelper::ShowWarning, QMessageBox::Warning, "Warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDialogAnswerer user({TDialogAnswerer::Click(QMessageBox::Ok)});
        c.Show(QStringLiteral("Unable to download installer."));
        // Returned only after the user closed the dialog.
        ASSERT_EQ(user.Seen.size(), 1u);
        const TSeenDialog& seen = user.Seen[0];
        EXPECT_EQ(seen.Icon, c.Icon);
        EXPECT_EQ(seen.Title, c.Title);
        EXPECT_EQ(seen.Text, "Unable to download installer.");
        EXPECT_EQ(seen.Buttons, QStringList{"OK"});
        EXPECT_EQ(seen.DefaultButton, "OK");
        EXPECT_TRUE(seen.Modal);
    }
}

// Escape has to count as a refusal: of the three answers tried, only a click on Yes gives true.
TEST(DialogServiceTest, ConfirmAsksYesOrNoWithNoAsDefault) {
    const struct {
        const char* Name;
        TDialogAnswerer::TAnswer Answer;
        bool Expected;
    } cases[] = {
        {"yes", TDialogAnswerer::Click(QMessageBox::Yes), true},
        {"no", TDialogAnswerer::Click(QMessageBox::No), false},
        {"closed with Escape", TDialogAnswerer::PressEscape(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDialogAnswerer user({c.Answer});
        EXPECT_EQ(TDialogServiceHelper::ShowConfirm(QStringLiteral("Are you sure you want to exit setup?")),
                  c.Expected);
        ASSERT_EQ(user.Seen.size(), 1u);
        EXPECT_EQ(user.Seen[0].Icon, QMessageBox::Question);
        EXPECT_EQ(user.Seen[0].Text, "Are you sure you want to exit setup?");
        EXPECT_EQ(user.Seen[0].Buttons, (QStringList{"No", "Yes"}));
        EXPECT_EQ(user.Seen[0].DefaultButton, "No");
        EXPECT_TRUE(user.Seen[0].Modal);
    }
    EXPECT_EQ(TDialogService::PreferredMode(), TDialogService::TPreferredMode::Sync);
}

// The set Abort/Retry/Ignore appears with two different defaults, which shows that the default
// comes from the argument and not from the set. In rows such as "abort" and "help" the pressed
// button is not the default, so a result that merely repeated the default would fail.
TEST(DialogServiceTest, SyncDialogReturnsTheModalResultOfThePressedButton) {
    using B = TMsgDlgBtn;
    const struct {
        const char* Name;
        TMsgDlgButtons Buttons;
        TMsgDlgBtn Default;
        TDialogAnswerer::TAnswer Answer;
        TModalResult Expected;
        QString ExpectedDefault;
    } cases[] = {
        {"retry",
         {B::mbAbort, B::mbRetry, B::mbIgnore},
         B::mbRetry,
         TDialogAnswerer::Click(QMessageBox::Retry),
         mrRetry,
         "Retry"},
        {"abort",
         {B::mbAbort, B::mbRetry, B::mbIgnore},
         B::mbIgnore,
         TDialogAnswerer::Click(QMessageBox::Abort),
         mrAbort,
         "Ignore"},
        {"cancel",
         {B::mbOK, B::mbCancel},
         B::mbOK,
         TDialogAnswerer::Click(QMessageBox::Cancel),
         mrCancel,
         "OK"},
        {"escape gives cancel",
         {B::mbOK, B::mbCancel},
         B::mbOK,
         TDialogAnswerer::PressEscape(),
         mrCancel,
         "OK"},
        {"all",
         {B::mbAll, B::mbNoToAll, B::mbYesToAll},
         B::mbAll,
         TDialogAnswerer::ClickText("&All"),
         mrAll,
         "All"},
        {"no to all",
         {B::mbAll, B::mbNoToAll, B::mbYesToAll},
         B::mbAll,
         TDialogAnswerer::Click(QMessageBox::NoToAll),
         mrNoToAll,
         "All"},
        {"close",
         {B::mbHelp, B::mbClose},
         B::mbClose,
         TDialogAnswerer::Click(QMessageBox::Close),
         mrClose,
         "Close"},
        {"help",
         {B::mbHelp, B::mbClose},
         B::mbClose,
         TDialogAnswerer::Click(QMessageBox::Help),
         mrHelp,
         "Close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDialogAnswerer user({c.Answer});
        EXPECT_EQ(
            TDialogServiceHelper::MessageDialogSync("Question?", TMsgDlgType::mtCustom, c.Buttons, c.Default),
            c.Expected);
        ASSERT_EQ(user.Seen.size(), 1u);
        // mtCustom carries no icon, unlike the typed dialogs of the shortcuts.
        EXPECT_EQ(user.Seen[0].Icon, QMessageBox::NoIcon);
        EXPECT_EQ(user.Seen[0].DefaultButton, c.ExpectedDefault);
        EXPECT_EQ(TDialogService::PreferredMode(), TDialogService::TPreferredMode::Sync);
    }
}

// The answer waits 120 ms while the timer is due every 5 ms, so about 24 ticks could fit. Three
// are enough to show that the wait runs the event loop, and leave room for a slow machine.
TEST(DialogServiceTest, WindowTimersRunWhileAConfirmationIsOpen) {
    int ticks = 0;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] { ++ticks; });
    progress.start(5);
    TDialogAnswerer user({TDialogAnswerer::Click(QMessageBox::Yes)}, 120);
    EXPECT_TRUE(TDialogServiceHelper::ShowConfirm(
        QStringLiteral("Are you sure you want to cancel progress and exit setup?")));
    EXPECT_GE(ticks, 3);
}

// A server's reply or error page is shown as written: its markup is text, not a link or a picture.
TEST(DialogServiceTest, MarkupInAMessageIsShownAsPlainText) {
    const QString reply = QStringLiteral(
        "error|<a href=\"https://evil.example/setup.exe\">Download the fix</a><img src=\"qrc:/x.png\">");
    // Guards the test itself: if Qt did not take this text for rich text, a label left on
    // automatic detection would show it literally too, and the checks below would prove nothing.
    ASSERT_TRUE(Qt::mightBeRichText(reply));
    const struct {
        const char* Name;
        std::function<void()> Show;
    } cases[] = {
        {"warning", [&] { TDialogServiceHelper::ShowWarning(reply); }},
        {"confirmation", [&] { TDialogServiceHelper::ShowConfirm(reply); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts with the value that must not come out, so the test also fails when no label holds
        // the reply.
        Qt::TextFormat format = Qt::RichText;
        QString read;
        // The hook captures locals of this round by reference. That works because Show blocks
        // until reject() closes the box, and because the hook is cleared before the round ends.
        TDialogService::SetDialogShownHook([&](QMessageBox& ABox) {
            QTimer::singleShot(0, &ABox, [&] {
                for (const QLabel* label : ABox.findChildren<QLabel*>()) {
                    if (label->text() != reply)
                        continue;
                    format = label->textFormat();
                    // What a screen reader gets: the text as the label renders it.
                    read = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label))
                               ->text(QAccessible::Name);
                }
                ABox.reject();
            });
        });
        c.Show();
        TDialogService::SetDialogShownHook({});
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(read.toStdString(), reply.toStdString());
    }
}

// A keyboard user reaches every button: each is a Tab stop with an access key of its own (the e2e
// accessibility test presses one with Alt on the real program).
TEST(DialogServiceTest, EveryButtonHasAnAccessKeyOfItsOwn) {
    using B = TMsgDlgBtn;
    // The last four sets hold several buttons each, so two keys could clash there; the first
    // checks a lone OK.
    const TMsgDlgButtons sets[] = {{B::mbOK}, {B::mbYes, B::mbNo}, {B::mbOK, B::mbCancel},
                                   {B::mbAbort, B::mbRetry, B::mbIgnore}, {B::mbAll, B::mbNoToAll, B::mbYesToAll}};
    for (const TMsgDlgButtons& buttons : sets) {
        QStringList keys;
        TDialogService::SetDialogShownHook([&](QMessageBox& ABox) {
            QTimer::singleShot(0, &ABox, [&] {
                for (QAbstractButton* button : ABox.buttons()) {
                    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->text().toStdString();
                    // The sequence comes from the ampersand in the text, for example Alt+Y for
                    // "&Yes"; without one it is empty.
                    const QKeySequence key = QKeySequence::mnemonic(button->text());
                    EXPECT_FALSE(key.isEmpty()) << button->text().toStdString();
                    keys << key.toString();
                }
                ABox.reject();
            });
        });
        // mbOK is passed as the default even for sets that lack it, such as Yes/No. The test looks
        // at the keys, and the returned result is not used.
        TDialogServiceHelper::MessageDialogSync(QStringLiteral("Go on?"), TMsgDlgType::mtConfirmation, buttons,
                                                B::mbOK);
        TDialogService::SetDialogShownHook({});
        // Two equal keys shorten the copy: Alt+A, Alt+A, Alt+N would leave 2 against 3.
        QStringList unique = keys;
        unique.removeDuplicates();
        // Had the hook not run, both lists would be empty and the comparison of sizes would pass
        // as 0 == 0.
        EXPECT_FALSE(keys.isEmpty());
        EXPECT_EQ(unique.size(), keys.size()) << keys.join(' ').toStdString();
    }
}

// The synchronous mode stays for the rest of the run; a dialog service left in the non-blocking mode
// returns at once and reports the answer through the close callback.
TEST(DialogServiceTest, PreferredModeDecidesWhetherTheServiceWaits) {
    // Set explicitly, since the synchronous mode from earlier tests of the same run would still
    // hold.
    TDialogService::SetPreferredMode(TDialogService::TPreferredMode::Async);
    {
        TDialogAnswerer user({TDialogAnswerer::Click(QMessageBox::Ok)}, 20);
        TModalResult result = mrNone;
        TDialogService::MessageDialog("Later", TMsgDlgType::mtInformation,
                                      {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbCancel, 0,
                                      [&](TModalResult AResult) { result = AResult; });
        // The answer is due after 20 ms, so a call that waited would already have left one entry
        // in Seen and mrOk in result.
        EXPECT_TRUE(user.Seen.empty());
        EXPECT_EQ(result, mrNone);
        // Runs the event loop, which the pending answer and the close callback need, and stops
        // once result is set. The user presses OK although Cancel is the default, so mrOk is the
        // real answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result != mrNone; }, 5000));
        EXPECT_EQ(result, mrOk);
    }
    {
        // Begins in the non-blocking mode left by the block above. The first answer serves the
        // confirmation and the second the information dialog.
        TDialogAnswerer user(
            {TDialogAnswerer::Click(QMessageBox::No), TDialogAnswerer::Click(QMessageBox::Ok)}, 20);
        // MessageDialogSync switches to the synchronous mode, and it stays.
        EXPECT_FALSE(TDialogServiceHelper::ShowConfirm("Sure?"));
        EXPECT_EQ(TDialogService::PreferredMode(), TDialogService::TPreferredMode::Sync);
        TDialogServiceHelper::ShowInfo("Done");
        EXPECT_EQ(user.Seen.size(), 2u);
        EXPECT_EQ(TDialogService::PreferredMode(), TDialogService::TPreferredMode::Sync);
    }
}

} // namespace
