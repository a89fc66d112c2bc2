#include "zklib/fmx/dialog_service.h"

#include <algorithm>
#include <map>
#include <memory>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "zklib/fmx/shown_text.h"

namespace zk {

namespace {

// MessageDialog tests just for Async, so Platform and Sync take the same modal branch.
TDialogService::TPreferredMode GPreferredMode = TDialogService::TPreferredMode::Platform;
std::function<void(QMessageBox&)> GDialogShownHook;

// SetUpBox walks this table, so buttons are added in this order whatever order the caller listed
// them in: {mbNo, mbYes} still adds Yes first. A button missing here would not be shown even when
// the set contains it.
constexpr TMsgDlgBtn AllButtons[] = {TMsgDlgBtn::mbYes,      TMsgDlgBtn::mbNo,    TMsgDlgBtn::mbOK,
                                     TMsgDlgBtn::mbCancel,   TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry,
                                     TMsgDlgBtn::mbIgnore,   TMsgDlgBtn::mbAll,   TMsgDlgBtn::mbNoToAll,
                                     TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp,  TMsgDlgBtn::mbClose};

QMessageBox::Icon IconOf(TMsgDlgType AType) {
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    // Reached for mtCustom, which shows no icon.
    return QMessageBox::NoIcon;
}

QString TitleOf(TMsgDlgType AType) {
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return QCoreApplication::translate("zk::TDialogService", "Warning");
    case TMsgDlgType::mtError:
        return QCoreApplication::translate("zk::TDialogService", "Error");
    case TMsgDlgType::mtInformation:
        return QCoreApplication::translate("zk::TDialogService", "Information");
    case TMsgDlgType::mtConfirmation:
        return QCoreApplication::translate("zk::TDialogService", "Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return QGuiApplication::applicationDisplayName();
}

QAbstractButton* AddButton(QMessageBox& ABox, TMsgDlgBtn AButton) {
    switch (AButton) {
    case TMsgDlgBtn::mbYes:
        return ABox.addButton(QMessageBox::Yes);
    case TMsgDlgBtn::mbNo:
        return ABox.addButton(QMessageBox::No);
    case TMsgDlgBtn::mbOK:
        return ABox.addButton(QMessageBox::Ok);
    case TMsgDlgBtn::mbCancel:
        return ABox.addButton(QMessageBox::Cancel);
    case TMsgDlgBtn::mbAbort:
        return ABox.addButton(QMessageBox::Abort);
    case TMsgDlgBtn::mbRetry:
        return ABox.addButton(QMessageBox::Retry);
    case TMsgDlgBtn::mbIgnore:
        return ABox.addButton(QMessageBox::Ignore);
    case TMsgDlgBtn::mbAll:
        // Qt has no standard "All" button.
        //: A dialog button; & marks the access key.
        return ABox.addButton(QCoreApplication::translate("zk::TDialogService", "&All"),
                              QMessageBox::YesRole);
    case TMsgDlgBtn::mbNoToAll:
        return ABox.addButton(QMessageBox::NoToAll);
    case TMsgDlgBtn::mbYesToAll:
        return ABox.addButton(QMessageBox::YesToAll);
    case TMsgDlgBtn::mbHelp:
        return ABox.addButton(QMessageBox::Help);
    case TMsgDlgBtn::mbClose:
        return ABox.addButton(QMessageBox::Close);
    }
    return nullptr;
}

// Longer messages are not measured: they are taller than any screen's share for the label.
constexpr qsizetype MaxMeasuredLength = 2000;

// Whether AMessage, wrapped as the box's label would wrap it, is taller than a third of AArea, or has a
// word wider than the screen less the box's icon, margins and frame. Qt wraps at half the screen's
// width, at most 500 pixels, widening the label to its longest word; measuring narrower only
// overestimates the height.
bool IsTooLongForTheLabel(const QLabel& ALabel, const QString& AMessage, const QRect& AArea) {
    if (AMessage.size() > MaxMeasuredLength)
        return true;
    const int wrapWidth = std::max(100, std::min(AArea.width() / 2, 500) - 100);
    const QRect needed = ALabel.fontMetrics().boundingRect(QRect(0, 0, wrapWidth, AArea.height() * 4),
                                                           Qt::TextWordWrap, AMessage);
    return needed.height() > AArea.height() / 3 || needed.width() > AArea.width() - 200;
}

// A message can be a whole web page (a proxy's error page, a hotel network's sign-in page), which the
// label would make taller than the screen, its buttons out of reach. Such a message goes whole into a
// read-only plain-text area of half the screen's height, which scrolls and can be selected and copied.
// The label keeps the text, hidden: the box's text, its accessible text and what Windows copies on
// Ctrl+C stay the message.
void FitToScreen(QMessageBox& ABox, const QString& AMessage) {
    auto* label = ABox.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(ABox.layout());
    const QWidget* parent = ABox.parentWidget();
    QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0 || !screen)
        return;
    const QRect area = screen->availableGeometry();
    if (!IsTooLongForTheLabel(*label, AMessage, area))
        return;
    auto* text = new QPlainTextEdit(&ABox);
    text->setObjectName(QStringLiteral("zk_msgbox_text"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setTabChangesFocus(true);
    text->setPlainText(AMessage);
    text->setMinimumWidth(std::min(area.width() / 2, 500));
    text->setFixedHeight(area.height() / 2);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    grid->addWidget(text, row, column, rowSpan, columnSpan);
    label->hide();
    // Enter and Escape keep working on the buttons, not in the text.
    if (QPushButton* button = ABox.defaultButton())
        button->setFocus();
}

// Every button has an access key of its own (Alt and a letter): Qt's "OK" and "Cancel" have none, and
// "&All" meets Qt's "Yes to &All". A button without a free one of its own gets the first letter not taken.
void GiveAccessKeys(QMessageBox& ABox) {
    QString taken;
    QList<QAbstractButton*> without;
    for (QAbstractButton* button : ABox.buttons()) {
        const QString text = button->text();
        const qsizetype amp = text.indexOf(u'&');
        if (amp >= 0 && amp + 1 < text.size() && !taken.contains(text.at(amp + 1).toLower())) {
            taken += text.at(amp + 1).toLower();
            continue;
        }
        without << button;
    }
    for (QAbstractButton* button : without) {
        QString text = button->text().remove(u'&');
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!text.at(i).isLetterOrNumber() || taken.contains(text.at(i).toLower()))
                continue;
            taken += text.at(i).toLower();
            text.insert(i, u'&');
            break;
        }
        button->setText(text);
    }
}

// Builds the dialog; AResults maps each of its buttons to the modal result it gives.
void SetUpBox(QMessageBox& ABox, const QString& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
              TMsgDlgBtn ADefaultButton, std::map<QAbstractButton*, TModalResult>& AResults) {
    ABox.setIcon(IconOf(ADialogType));
    ABox.setWindowTitle(TitleOf(ADialogType));
    // Messages carry server replies and error pages: never rich text, a live link or a loaded image.
    ABox.setTextFormat(Qt::PlainText);
    // Nor a run of combining marks that would hold the window thread while it is shaped.
    const QString shown = ShownText(AMessage);
    ABox.setText(shown);
    for (TMsgDlgBtn button : AllButtons) {
        if (!AButtons.Contains(button))
            continue;
        QAbstractButton* widget = AddButton(ABox, button);
        AResults[widget] = ModalResultOf(button);
        if (button == ADefaultButton)
            if (auto* push = qobject_cast<QPushButton*>(widget))
                ABox.setDefaultButton(push);
    }
    GiveAccessKeys(ABox);
    FitToScreen(ABox, shown);
}

// Must be called while the box still exists. With Yes and No, Qt treats No as the escape button,
// so Escape gives mrNo here and not mrCancel.
TModalResult ResultOf(const QMessageBox& ABox, const std::map<QAbstractButton*, TModalResult>& AResults) {
    QAbstractButton* clicked = ABox.clickedButton();
    if (const auto it = AResults.find(clicked); it != AResults.end())
        return it->second;
    // Qt adds an OK button to a dialog given none.
    if (clicked && ABox.standardButton(clicked) == QMessageBox::Ok)
        return mrOk;
    // No button was clicked, or one that is not in the map, such as a button added by the hook.
    return mrCancel;
}

} // namespace

TModalResult ModalResultOf(TMsgDlgBtn AButton) {
    switch (AButton) {
    case TMsgDlgBtn::mbYes:
        return mrYes;
    case TMsgDlgBtn::mbNo:
        return mrNo;
    case TMsgDlgBtn::mbOK:
        return mrOk;
    case TMsgDlgBtn::mbCancel:
        return mrCancel;
    case TMsgDlgBtn::mbAbort:
        return mrAbort;
    case TMsgDlgBtn::mbRetry:
        return mrRetry;
    case TMsgDlgBtn::mbIgnore:
        return mrIgnore;
    case TMsgDlgBtn::mbAll:
        return mrAll;
    case TMsgDlgBtn::mbNoToAll:
        return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll:
        return mrYesToAll;
    case TMsgDlgBtn::mbHelp:
        return mrHelp;
    case TMsgDlgBtn::mbClose:
        return mrClose;
    }
    return mrNone;
}

TDialogService::TPreferredMode TDialogService::PreferredMode() {
    return GPreferredMode;
}

void TDialogService::SetPreferredMode(TPreferredMode AMode) {
    // Read at the start of each MessageDialog; a dialog already open keeps the way it was started.
    GPreferredMode = AMode;
}

void TDialogService::SetDialogShownHook(std::function<void(QMessageBox&)> AHook) {
    GDialogShownHook = std::move(AHook);
}

void TDialogService::MessageDialog(const QString& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
                                   TMsgDlgBtn ADefaultButton, int /*AHelpContext*/,
                                   const TInputCloseDialogProc& ACloseDialogProc) {
    // Null when no window of the application is active; the box is then a top-level window without
    // a parent.
    QWidget* parent = QApplication::activeWindow();
    if (GPreferredMode == TPreferredMode::Async) {
        // The box has to outlive this call, so it lives on the heap and deletes itself once it is
        // closed.
        auto* box = new QMessageBox(parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        // Shared with the handler below, which needs the map after this function has returned.
        auto results = std::make_shared<std::map<QAbstractButton*, TModalResult>>();
        SetUpBox(*box, AMessage, ADialogType, AButtons, ADefaultButton, *results);
        // The callback is captured by value because the caller's reference may be gone by then.
        // The signal's number is ignored, as the clicked button tells the result. Qt does not emit
        // this signal for a box destroyed while visible, so the callback does not run in that
        // case.
        QObject::connect(box, &QMessageBox::finished, box, [box, results, ACloseDialogProc](int) {
            if (ACloseDialogProc)
                ACloseDialogProc(ResultOf(*box, *results));
        });
        if (GDialogShownHook)
            GDialogShownHook(*box);
        box->show();
        return;
    }

    QMessageBox box(parent);
    std::map<QAbstractButton*, TModalResult> results;
    SetUpBox(box, AMessage, ADialogType, AButtons, ADefaultButton, results);
    // Has to come before exec, which does not return until the dialog is closed; the hook can
    // therefore schedule an answer but not wait for one.
    if (GDialogShownHook)
        GDialogShownHook(box);
    box.exec();
    // Runs after the dialog has closed but before the box is destroyed, because ResultOf reads the
    // clicked button from it.
    if (ACloseDialogProc)
        ACloseDialogProc(ResultOf(box, results));
}

TModalResult TDialogServiceHelper::MessageDialogSync(const QString& AMessage, TMsgDlgType ADialogType,
                                                     TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton) {
    // Shared with the close callback, which may outlive this call on a non-blocking platform.
    struct TRecord {
        bool LClosed = false;
        TModalResult LDialogResult = mrNone;
    };
    auto record = std::make_shared<TRecord>();
    // The earlier mode is not restored, so a ShowError after this call blocks even if Async had
    // been set before.
    TDialogService::SetPreferredMode(TDialogService::TPreferredMode::Sync);
    TDialogService::MessageDialog(AMessage, ADialogType, AButtons, ADefaultButton, 0,
                                  [record](TModalResult AResult) {
                                      record->LDialogResult = AResult;
                                      record->LClosed = true;
                                  });
    // With the modal branch the callback has already run and the loop body is skipped. Otherwise
    // it sleeps until events arrive and dispatches them until the callback sets the flag.
    while (!record->LClosed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return record->LDialogResult;
}

// Follows the current mode: under Async it returns before the user has read the message.
void TDialogServiceHelper::ShowInfo(const QString& AMessage) {
    TDialogService::MessageDialog(AMessage, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK,
                                  0, nullptr);
}

void TDialogServiceHelper::ShowError(const QString& AMessage) {
    TDialogService::MessageDialog(AMessage, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, 0,
                                  nullptr);
}

void TDialogServiceHelper::ShowWarning(const QString& AMessage) {
    TDialogService::MessageDialog(AMessage, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, 0,
                                  nullptr);
}

bool TDialogServiceHelper::ShowConfirm(const QString& AMessage) {
    // No is the default, so pressing Enter at once declines.
    const TModalResult result = MessageDialogSync(AMessage, TMsgDlgType::mtConfirmation,
                                                  {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo);
    return result == mrOk || result == mrYes || result == mrContinue || result == mrAll ||
           result == mrYesToAll;
}

} // namespace zk
