// Every text fits in every language: each page of the window, the balloon and the dialogs are laid out
// with each catalogue at the window's fixed width, headless, with the fonts the project installs; every
// label and button is measured against its text, every control must lie inside its parents and no two
// controls may overlap. A translation that does not fit is shortened, not the layout. Run with
// --gtest_filter='*Fits*' to get the list of what does not fit (language, widget, source, width or
// height needed and given).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "app/main.h"
#include "app/startup.h"
#include "app/translations.h"
#include "miniinstaller/fmx/base_main_form.h"
#include "miniinstaller/install_support.h"
#include "zklib/environment.h"
#include "zklib/fmx/dialog_service.h"
#include "zklib/fmx/labels.h"
#include "zklib/sysutils.h"

namespace {

// CheckFit does the measuring: it walks the visible controls under a root widget and returns a
// TFitProblem for each text, edge or pair of controls that does not fit. CheckEveryScene builds
// the windows, switches their pages, opens the balloon and, through CheckDialog, the dialogs, and
// gathers what CheckFit reports. A test installs its translations first and calls CheckEveryScene
// afterwards, because texts are looked up while the scenes are built. GShownTexts is shared state:
// the English pass fills it, so that failures in other languages can quote the English text. The
// long-translation cases prove the opposite direction, that a text made too long is in fact
// reported.
constexpr char FormContext[] = "mi::TfmBaseMainForm";

// Scene and Widget joined by " / " form the key under which the English text was recorded, so both
// must be spelt the same in every language: neither may contain translated text.
struct TFitProblem {
    QString Scene;
    QString Widget;
    QString Text;
    QString What; // "width", "height", "cut", "overlap"
    // Pixels. Needed is rounded up and Given is cut to a whole number, so a text of 100.6 pixels
    // in a box of 100 prints as "101 > 100". An overlap has the width of the shared area here and
    // 0 in Given.
    int Needed = 0;
    int Given = 0;
};

std::ostream& operator<<(std::ostream& AOut, const TFitProblem& AProblem) {
    return AOut << AProblem.Scene.toStdString() << " / " << AProblem.Widget.toStdString() << " ["
                << AProblem.What.toStdString() << " " << AProblem.Needed << " > " << AProblem.Given << "] \""
                << AProblem.Text.toStdString() << "\"";
}

// The text a widget shows, without the access-key marks of buttons.
QString ButtonText(const QAbstractButton& AButton) {
    // The doubled mark is parked as character 1 first, since removing every "&" at once would also
    // drop the literal one: "Save && &Exit" becomes "Save \x01 &Exit", then "Save \x01 Exit", then
    // "Save & Exit".
    QString text = AButton.text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

// Unnamed widgets of one class share a name within a scene, and therefore one entry in the
// recorded texts, where the last one measured wins.
QString WidgetName(const QWidget* AWidget) {
    return AWidget->objectName().isEmpty() ? QString::fromLatin1(AWidget->metaObject()->className())
                                           : AWidget->objectName();
}

bool IsControl(const QWidget* AWidget) {
    // An empty label draws nothing, so it can neither be cut nor overlap.
    if (const auto* label = qobject_cast<const QLabel*>(AWidget))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    // Containers are left out, as they lie under other controls by design. A new kind of control
    // that shows text goes unmeasured until it is accepted here and given a branch in CheckFit.
    return qobject_cast<const QAbstractButton*>(AWidget) || qobject_cast<const QProgressBar*>(AWidget);
}

// The part of a control that it draws on, in its own coordinates: a plain label's text or picture
// where its alignment puts it, every other control whole.
QRect DrawnRect(const QWidget* AWidget) {
    const auto* label = qobject_cast<const QLabel*>(AWidget);
    if (!label || qobject_cast<const zk::TCustomFormatLabel*>(AWidget))
        return AWidget->rect();
    const QRect box = label->contentsRect().marginsRemoved(
        QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
    // In device-independent pixels: a picture of 200 pixels with a ratio of 2 takes up 100 here,
    // the unit of the widget's own geometry.
    QSize size;
    if (!label->pixmap().isNull())
        size = label->pixmap().deviceIndependentSize().toSize();
    else
        size = QFontMetrics(label->font())
                   .boundingRect(box, label->alignment() | (label->wordWrap() ? Qt::TextWordWrap : 0),
                                 label->text())
                   .size();
    // The size is bounded by the box, so a text too long for its label is reported for its width
    // and not a second time as an overlap. A text of 60 x 16, left-aligned and vertically centred
    // in a box of 200 x 30, gives a rectangle of 60 x 16 at (0, 7); the empty rest of the label
    // may lie under a neighbour.
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), size.boundedTo(box.size()), box);
}

// When set, CheckFit records the text of every control it measures under "scene / widget".
std::map<QString, QString>* GShownTexts = nullptr;

// Measures every visible control under ARoot (ARoot included).
std::vector<TFitProblem> CheckFit(QWidget* ARoot, const QString& AScene) {
    std::vector<TFitProblem> problems;
    const auto report = [&](const QWidget* AWidget, const QString& AText, const char* AWhat, double ANeeded,
                            int AGiven) {
        problems.push_back({AScene, WidgetName(AWidget), AText, QString::fromLatin1(AWhat),
                            static_cast<int>(std::ceil(ANeeded)), AGiven});
    };
    // findChildren goes down through all levels but leaves out the root itself, hence the prepend.
    QList<QWidget*> widgets = ARoot->findChildren<QWidget*>();
    widgets.prepend(ARoot);
    QList<QWidget*> controls;
    for (QWidget* widget : widgets) {
        // isVisible is false as soon as one ancestor is hidden, so pages of a stack that are not
        // current are skipped. The caller has to bring each page to the front before measuring it.
        if (!widget->isVisible() || !IsControl(widget))
            continue;
        controls << widget;
        // Applies the style sheet's font and margins now; without it the metrics below could be
        // those of the default font.
        widget->ensurePolished();
        if (GShownTexts) {
            QString text;
            if (const auto* formatted = qobject_cast<const zk::TCustomFormatLabel*>(widget))
                text = formatted->text();
            else if (const auto* label = qobject_cast<const QLabel*>(widget))
                text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                text = button->text();
            (*GShownTexts)[AScene + QStringLiteral(" / ") + WidgetName(widget)] = text;
        }
        // Asked before the plain label: this one is measured by its own text layout against that
        // layout's MaxSize, not with QFontMetrics.
        if (const auto* formatted = qobject_cast<const zk::TCustomFormatLabel*>(widget)) {
            const zk::TTextLayout& layout = *formatted->Layout();
            const QSizeF box = layout.MaxSize();
            if (layout.WordWrap()) {
                const double needed = layout.MeasureText(box.width()).height();
                // The layout works in fractions, so half a pixel of excess is let through: 40.4 in
                // a box of 40 passes, 40.6 is reported as 41.
                if (needed > box.height() + 0.5)
                    report(widget, layout.Text(), "height", needed, static_cast<int>(box.height()));
            } else {
                // Without wrapping, both directions can overflow, and one label may give two
                // problems.
                const QSizeF needed = layout.MeasureText();
                if (needed.width() > box.width() + 0.5)
                    report(widget, layout.Text(), "width", needed.width(), static_cast<int>(box.width()));
                if (needed.height() > box.height() + 0.5)
                    report(widget, layout.Text(), "height", needed.height(), static_cast<int>(box.height()));
            }
        } else if (const auto* label = qobject_cast<const QLabel*>(widget);
                   label && label->pixmap().isNull()) {
            const QFontMetrics metrics(label->font());
            const QRect box = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            if (label->wordWrap()) {
                // The measuring rectangle has the real width but practically no limit in height,
                // so the result is the height the wrapped text wants, not the height it gets.
                const int needed =
                    metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, label->text())
                        .height();
                if (needed > box.height())
                    report(widget, label->text(), "height", needed, box.height());
            } else {
                // horizontalAdvance measures a single line, so explicit line breaks are split
                // first and the widest line counts: lines of 80 and 120 in a box of 100 give 120 >
                // 100.
                int widest = 0;
                const QStringList lines = label->text().split(QLatin1Char('\n'));
                for (const QString& line : lines)
                    widest = std::max(widest, metrics.horizontalAdvance(line));
                if (widest > box.width())
                    report(widget, label->text(), "width", widest, box.width());
                // Laid out, so that the line height of a fallback font (Japanese, Chinese) counts.
                if (const int needed =
                        metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, label->text()).height();
                    needed > box.height())
                    report(widget, label->text(), "height", needed, box.height());
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
                   button && !button->text().isEmpty()) {
            // The width the style asks for the text: its margins, the frame, a check box's indicator.
            if (const int needed = button->sizeHint().width(); needed > button->width())
                report(widget, ButtonText(*button), "width", needed, button->width());
            // The style needs the button's state, size and direction to say which inner rectangle
            // it leaves for the contents. The text's height is held against that rectangle, not
            // against the whole button, whose frame takes its share.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const bool checkBox = qobject_cast<const QCheckBox*>(button);
            const QRect box = button->style()->subElementRect(
                checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
            const QFontMetrics metrics(button->font());
            if (const int needed =
                    metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, ButtonText(*button)).height();
                needed > box.height())
                report(widget, ButtonText(*button), "height", needed, box.height());
        }
        // Cut: every parent up to the root must hold the control whole.
        for (const QWidget* parent = widget->parentWidget(); parent && widget != ARoot;
             parent = parent == ARoot ? nullptr : parent->parentWidget()) {
            // Position and size in this parent's coordinates, so that the parent's own rect() can
            // be compared directly, however deep the control is nested.
            const QRect inParent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
            if (!parent->rect().contains(inParent)) {
                // The union grows past the parent by exactly what sticks out. A control at x 150,
                // 80 wide, in a parent of 200 x 50 gives a union 230 wide: 30 too many. That
                // excess is added to the parent's longer side, so the report reads 230 > 200,
                // whichever direction overflowed.
                const QRect outside = inParent.united(parent->rect());
                report(widget, QStringLiteral("cut by %1").arg(WidgetName(parent)), "cut",
                       std::max(outside.width() - parent->width(), outside.height() - parent->height()) +
                           std::max(parent->width(), parent->height()),
                       std::max(parent->width(), parent->height()));
                // One report per control, for the nearest parent that cuts it; parents further out
                // would mostly repeat the same fault.
                break;
            }
        }
    }
    // Each pair is looked at once and reported under the control that comes first in the list; the
    // other one is named in the text.
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype k = i + 1; k < controls.size(); ++k) {
            QWidget* a = controls[i];
            QWidget* b = controls[k];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // The two may have different parents, so both rectangles are brought into the root's
            // coordinates. Controls that merely touch do not intersect.
            const QRect ra = DrawnRect(a).translated(a->mapTo(ARoot, QPoint(0, 0)));
            const QRect rb = DrawnRect(b).translated(b->mapTo(ARoot, QPoint(0, 0)));
            if (ra.intersects(rb))
                report(a, QStringLiteral("overlaps %1").arg(WidgetName(b)), "overlap",
                       ra.intersected(rb).width(), 0);
        }
    return problems;
}

// The product's window with the test's command line, shown at its fixed size.
std::unique_ptr<app::TfmMain> MakeWindow(const QStringList& AArguments) {
    auto form = app::TfmMain::Create<app::TfmMain>(AArguments, mi::TFormTimings{1, 3600000, 3600000, 10000});
    form->show();
    // CheckFit skips what is not visible, so a window measured before it is shown would pass
    // without a single control checked.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
}

// Looked up at each call, in the language installed at that moment. AN selects the plural form; -1
// means that the text has none.
QString FormText(const char* ASource, int AN = -1) {
    return QCoreApplication::translate(FormContext, ASource, nullptr, AN);
}

// Shows one dialog as the program does and measures it while it is open; answers it with AAnswer.
std::vector<TFitProblem> CheckDialog(const QString& AScene, const std::function<void()>& AShow,
                                     QMessageBox::StandardButton AAnswer) {
    // AShow must not return before the dialog is answered: the hook and the timer write to these
    // locals by reference.
    std::vector<TFitProblem> problems;
    bool shown = false;
    zk::TDialogService::SetDialogShownHook([&](QMessageBox& ABox) {
        shown = true;
        // Postponed to the dialog's own event loop, when the box is open and laid out. With the
        // box as context, the call is dropped if the box is destroyed first.
        QTimer::singleShot(0, &ABox, [&problems, &ABox, AScene, AAnswer] {
            problems = CheckFit(&ABox, AScene);
            // A box without the expected button is rejected instead, so that the test does not
            // hang in an open dialog.
            if (QAbstractButton* button = ABox.button(AAnswer))
                button->click();
            else
                ABox.reject();
        });
    });
    AShow();
    // The hook refers to locals of this call and must be gone before they are.
    zk::TDialogService::SetDialogShownHook({});
    // A dialog that never opened returns no problems, which would look like a perfect fit.
    EXPECT_TRUE(shown) << AScene.toStdString();
    return problems;
}

// Every scene of the window in the language installed now.
std::vector<TFitProblem> CheckEveryScene() {
    std::vector<TFitProblem> problems;
    const auto add = [&problems](std::vector<TFitProblem> AMore) {
        problems.insert(problems.end(), AMore.begin(), AMore.end());
    };
    {
        auto form = MakeWindow({QStringLiteral("tessaly-mini-installer")});
        add(CheckFit(form.get(), QStringLiteral("input page")));

        // The balloon at each consent, opened by a press of the button as a user would.
        for (QCheckBox* box :
             {form->FrameAgreements1->chkAgreeWithLicense, form->FrameAgreements1->chkPrivacyPolicy}) {
            // The order of the boxes matters: with neither ticked, the press stops at the licence;
            // with that one ticked, the next press stops at the privacy policy.
            QTest::mouseClick(form->btDownload, Qt::LeftButton);
            zk::TBalloonHint* balloon = form->BalloonHint();
            EXPECT_TRUE(QTest::qWaitFor([&] { return balloon->isVisible() && balloon->Callout(); }, 5000));
            const QString scene = QStringLiteral("balloon at ") + box->objectName();
            add(CheckFit(balloon, scene));
            // It hangs below the window's page: it must not reach past the window's right edge.
            const int right = balloon->mapToGlobal(QPoint(balloon->width(), 0)).x();
            // Compared in screen coordinates, as the balloon need not share the window's. A
            // balloon 300 wide that ends 20 pixels past the window is reported as 320 > 300.
            const int windowRight = form->mapToGlobal(QPoint(form->width(), 0)).x();
            if (right > windowRight)
                problems.push_back({scene, QStringLiteral("balloon"), balloon->TextLabel()->text(),
                                    QStringLiteral("width"), balloon->width() + right - windowRight,
                                    balloon->width()});
            // Gives this consent, so that the next round reaches the next box. The check below
            // makes sure that the click really landed on it.
            QTest::mouseClick(box, Qt::LeftButton);
            EXPECT_TRUE(box->isChecked());
        }
        // No balloon may be carried over into the following scenes.
        form->HideValidationHint();

        // The pages are switched directly instead of pressing the button with both consents given,
        // so these scenes do not depend on a request or its outcome.
        form->ShowTopPage(form->tsProgressTop);
        form->ShowBottomPage(form->tsProgress);
        for (const char* text : {"Sending request", "Downloading", "Installing"}) {
            form->SetProgressText(FormText(text));
            add(CheckFit(form.get(), QStringLiteral("progress: ") + QString::fromLatin1(text)));
        }
        form->ShowBottomPage(form->tsProgressMarq);
        // Numbers that reach different plural forms. Under the Russian rules, for example, 1 and
        // 21 share a form, 2 and 22 another, 5 and 30 a third.
        for (int seconds : {30, 22, 21, 5, 2, 1}) {
            // The number goes in twice: to FormText to choose the plural form, and to SafeFormat
            // to fill in "%d".
            form->SetProgressText(zk::SafeFormat(
                FormText("Unable to connect. Retrying for %d seconds...", seconds), {seconds}));
            add(CheckFit(form.get(), QStringLiteral("retry countdown %1").arg(seconds)));
        }

        form->ShowTopPage(form->tsMain);
        form->ShowBottomPage(form->tsInput);
        // Answered with No, so that the form stays open for the cancel question that follows.
        add(CheckDialog(
            QStringLiteral("exit question"), [&] { form->close(); }, QMessageBox::No));
        add(CheckDialog(
            QStringLiteral("cancel question"), [&] { form->ConfirmCancel(); }, QMessageBox::No));
    }
    {
        // The update page depends on the command line, so it needs a window of its own; the block
        // above has destroyed the first one by now.
        auto form = MakeWindow({QStringLiteral("tessaly-mini-installer"), QStringLiteral("/update"),
                                QStringLiteral("https://download.example/setup.exe"),
                                QStringLiteral("12.10.3"), QStringLiteral("0")});
        add(CheckFit(form.get(), QStringLiteral("update offer")));
    }

    // The warnings and the information with the program's own texts (an outside text, where one comes
    // first, is a typical one).
    const QString product = zk::AppEnvironment().ProductType();
    // Must not become static: the texts are translated while the array is built, and a static one
    // would keep the first language for all later passes.
    const std::pair<const char*, QString> warnings[] = {
        {"download error",
         QStringLiteral("Unable to download installer.\r\n") +
             FormText(
                 "If you are using some antivirus program try to turn it off until download is complete.")},
        {"update link refused",
         FormText("The update link does not point to the vendor's download server. Nothing was downloaded.")},
        {"link not https", mi::RefusedLinkMessage()},
        {"empty reply", mi::EmptyReplyMessage()},
        {"setup failed", mi::SetupFailureMessage(1)},
        {"setup needs a restart first", mi::SetupFailureMessage(8)},
        {"signature refused", QCoreApplication::translate(
                                  "TVerifiedSetup", "The downloaded setup program did not pass the signature "
                                                    "check and was deleted without being run.") +
                                  QStringLiteral("\r\nThe file is not signed.")},
    };
    for (const auto& [scene, text] : warnings)
        add(CheckDialog(
            QString::fromLatin1(scene), [&] { zk::TDialogServiceHelper::ShowWarning(text); },
            QMessageBox::Ok));
    add(CheckDialog(
        QStringLiteral("installed, restart needed"),
        [&] {
            zk::TDialogServiceHelper::ShowInfo(zk::SafeFormat(
                FormText("%s is installed. Restart the computer to finish the installation."), {product}));
        },
        QMessageBox::Ok));
    return problems;
}

// Sets up the application environment that the windows and the product name are taken from, and
// clears it again, so that each test starts from the same state.
class FitTest : public ::testing::Test {
protected:
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<app::TMIEnvironment>();
    }
    void TearDown() override {
        // Translators belong to the application and outlive the fixture. A language left installed
        // would reach the next test, which takes its first pass to be English.
        app::InstallTranslations(QString());
        zk::ResetAppEnvironmentForTesting();
    }
};

TEST_F(FitTest, EveryTextFitsInEveryLanguage) {
    // English first: its texts name the entries that do not fit.
    std::map<QString, QString> english;
    GShownTexts = &english;
    for (const TFitProblem& problem : CheckEveryScene())
        ADD_FAILURE() << "en: " << problem;
    // Switched off before the first catalogue: the keys are the same in every language, so further
    // recording would overwrite the English texts. The pointer also must not outlive the local
    // map.
    GShownTexts = nullptr;
    for (const QString& language : app::ShippedLanguages()) {
        ASSERT_TRUE(app::InstallTranslations(language)) << language.toStdString();
        // The catalogue is a real one, not English under another name.
        EXPECT_NE(QCoreApplication::translate("TfmBaseMainForm", "Proceed to Installation"),
                  "Proceed to Installation")
            << language.toStdString();
        // A problem whose key was not recorded in English simply quotes an empty text.
        for (const TFitProblem& problem : CheckEveryScene())
            ADD_FAILURE() << language.toStdString() << ": " << problem << "\n  English: \""
                          << english[problem.Scene + QStringLiteral(" / ") + problem.Widget].toStdString()
                          << "\"";
    }
}

// The check itself on a small form: a control past its parent's edge and two that overlap.
TEST(FitCheck, ReportsCutAndOverlappingControls) {
    QWidget form;
    form.resize(200, 100);
    auto* panel = new QWidget(&form);
    panel->setGeometry(0, 0, 200, 50);
    auto* first = new QPushButton(QStringLiteral("OK"), panel);
    first->setObjectName(QStringLiteral("first"));
    // Reaches x = 230 in a panel 200 wide, which makes it the cut one.
    first->setGeometry(150, 10, 80, 30);
    auto* second = new QPushButton(QStringLiteral("No"), &form);
    second->setObjectName(QStringLiteral("second"));
    // A child of the form, not of the panel, so the overlap is found across different parents: the
    // two share x 150 to 189 and y 35 to 39, an area 40 wide.
    second->setGeometry(100, 35, 90, 30);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::set<std::pair<QString, QString>> found;
    for (const TFitProblem& problem : CheckFit(&form, QStringLiteral("form")))
        found.insert({problem.Widget, problem.What});
    // Equality also shows what is not reported: the second button fits, and the overlap is listed
    // for one of the two only.
    EXPECT_EQ(found, (std::set<std::pair<QString, QString>>{{"first", "cut"}, {"first", "overlap"}}));
    first->setGeometry(10, 10, 80, 30);
    EXPECT_TRUE(CheckFit(&form, QStringLiteral("form")).empty());
}

// Windows' larger text (Settings, Accessibility, Text size: 150 %) makes the system's font half as big
// again. The program scales its whole window by the factor instead (this test runs again under
// QT_SCALE_FACTOR=1.5 and 2, see tests/CMakeLists.txt) and takes the font back to its normal size:
// every text fits, in every language.
TEST_F(FitTest, EveryTextFitsWithOneAndAHalfTimesTheTextSize) {
    const QFont original = QApplication::font();
    QFont larger = original;
    // pointSizeF is -1 for a font set in pixels, which is then enlarged by its pixel size in whole
    // numbers: 13 becomes 19.
    if (larger.pointSizeF() > 0)
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
    else
        larger.setPixelSize(larger.pixelSize() * 3 / 2);
    QApplication::setFont(larger);
    app::NormaliseFontForLargerText(1.5);
    EXPECT_NEAR(QApplication::font().pointSizeF(), original.pointSizeF(), 0.01);
    // The empty name stands for English and has to come first, while no catalogue is installed
    // yet.
    for (const QString& language : QStringList{QString()} + app::ShippedLanguages()) {
        if (!language.isEmpty())
            ASSERT_TRUE(app::InstallTranslations(language)) << language.toStdString();
        for (const TFitProblem& problem : CheckEveryScene())
            ADD_FAILURE() << (language.isEmpty() ? QStringLiteral("en") : language).toStdString()
                          << " with larger text: " << problem;
    }
    // The font is application-wide, and later tests in this process would measure with whatever is
    // left here.
    QApplication::setFont(original);
}

TEST(LargerText, ScalesTheWindowOnTopOfTheDisplaysScaling) {
    // Kept because the whole test program may itself be running under a scale factor, which must
    // be back in place afterwards.
    const QByteArray before = qgetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR");
    app::ScaleWindowForLargerText(1.0);
    // A factor of 1 must not even create the variable.
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
    app::ScaleWindowForLargerText(1.5);
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "1.5");
    qputenv("QT_SCALE_FACTOR", "2");
    app::ScaleWindowForLargerText(1.5);
    // The factors multiply, 2 x 1.5 = 3; replacing the value would lose the scaling already asked
    // for.
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "3");
    // Null means that the variable did not exist; it is then removed again rather than left behind
    // empty.
    if (before.isNull())
        qunsetenv("QT_SCALE_FACTOR");
    else
        qputenv("QT_SCALE_FACTOR", before);
}

// A translator that makes one text too long, as a careless translation would.
class TLongTranslator : public QTranslator {
public:
    // Context and source are kept as pointers, not copied, so they must outlive the translator;
    // the string literals of the table below do.
    TLongTranslator(const char* AContext, const char* ASource, QString ATranslation)
        : FContext(AContext), FSource(ASource), FTranslation(std::move(ATranslation)) {}
    // A QTranslator that has loaded no file counts as empty, and Qt asks this on installation.
    bool isEmpty() const override { return false; }
    QString translate(const char* AContext, const char* ASource, const char*, int) const override {
        // A null string tells Qt to go on to the next translator or the source text, so just this
        // one text changes and everything else stays English.
        return qstrcmp(AContext, FContext) == 0 && qstrcmp(ASource, FSource) == 0 ? FTranslation : QString();
    }

private:
    const char* FContext;
    const char* FSource;
    QString FTranslation;
};

// The first four fields make one text too long; Scene, Widget and What name the problem that must
// result, spelt exactly as CheckEveryScene and CheckFit report it.
struct TLongCase {
    const char* Name;
    const char* Context;
    const char* Source;
    const char* Translation;
    const char* Scene;
    const char* Widget;
    const char* What;
};

class LongTranslationTest : public FitTest, public ::testing::WithParamInterface<TLongCase> {};

TEST_P(LongTranslationTest, IsReported) {
    const TLongCase& c = GetParam();
    TLongTranslator translator(c.Context, c.Source, QString::fromUtf8(c.Translation));
    // Installed before the scenes are built, and removed before the local translator goes out of
    // scope.
    QCoreApplication::installTranslator(&translator);
    const std::vector<TFitProblem> problems = CheckEveryScene();
    QCoreApplication::removeTranslator(&translator);
    // The expected problem only has to be among those found, as one long text may also push into a
    // neighbour and cause more.
    const auto found = std::find_if(problems.begin(), problems.end(), [&](const TFitProblem& AProblem) {
        return AProblem.Scene == QString::fromLatin1(c.Scene) &&
               AProblem.Widget == QString::fromLatin1(c.Widget) &&
               AProblem.What == QString::fromLatin1(c.What);
    });
    EXPECT_NE(found, problems.end());
    // Printed for passing cases too, so that the names and sizes needed for a new row can be read
    // from the output.
    for (const TFitProblem& problem : problems)
        std::cout << "  reported: " << problem << "\n";
}

// Context and source must match the program's lookup character by character; otherwise the
// translator never answers, nothing gets too long and the case fails. The last row expects the
// widget "balloon", the entry that CheckEveryScene adds itself for a balloon past the window's
// edge. Names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LongTranslationTest,
    ::testing::Values(
        TLongCase{"Button", "TfmBaseMainForm", "Proceed to Installation",
                  "Mit der Installation jetzt fortfahren", "input page", "btDownload", "width"},
        TLongCase{"HeaderOnItsFixedWidth", FormContext, "%s Setup Wizard", "Installationsassistent von %s",
                  "input page", "lbHeader", "width"},
        // The consent keeps its link; its row is as wide as the frame.
        TLongCase{
            "ConsentLabel", "TFrameAgreements",
            "I agree with the terms and conditions of <a href=\"LICENSE\">License Agreement</a>",
            "Ich bin mit den Bedingungen der <a href=\"LICENSE\">Lizenzvereinbarung</a> einverstanden und "
            "habe sie gelesen",
            "input page", "lblLicenseAgreement", "width"},
        TLongCase{
            "ProgressText", FormContext, "Downloading",
            "Das Installationsprogramm von Tessaly wird jetzt heruntergeladen, bitte haben Sie noch einen "
            "Moment Geduld, es dauert nicht mehr lange",
            "progress: Downloading", "lbProgress", "width"},
        TLongCase{"CheckBox", FormContext, "Access personalized support, free demo and special offers",
                  "Persönlichen Support, eine kostenlose Demoversion und besondere Angebote erhalten",
                  "input page", "cbSubscribeToNews", "width"},
        TLongCase{"CancelButton", "TfmBaseMainForm", "Cancel", "Abbrechen und beenden",
                  "progress: Downloading", "FCancelButton", "width"},
        TLongCase{"UpdateButton", FormContext, "Install (%s will be closed)",
                  "Installieren (%s wird dabei automatisch geschlossen)", "update offer",
                  "btUpdateUpdateBottom", "width"},
        TLongCase{"BalloonPastTheWindow", FormContext, "Please accept License agreement",
                  "Bitte akzeptieren Sie die Lizenzvereinbarung, bevor Sie mit der Installation von Tessaly "
                  "fortfahren",
                  "balloon at chkAgreeWithLicense", "balloon", "width"}),
    [](const ::testing::TestParamInfo<TLongCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
