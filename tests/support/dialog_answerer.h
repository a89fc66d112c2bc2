#pragma once
// Answers the message dialogs of the code under test as a user would: each dialog shown gets the next
// answer (a click on that button, once the dialog runs), and its text is recorded. A dialog beyond the
// answers is a test failure and is closed with Escape's result. Window thread only.

#include <deque>

#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include "zklib/fmx/dialog_service.h"

namespace testsupport {

class TDialogAnswerer {
public:
    explicit TDialogAnswerer(std::deque<QMessageBox::StandardButton> AAnswers = {})
        : FAnswers(std::move(AAnswers)) {
        zk::TDialogService::SetDialogShownHook([this](QMessageBox& ABox) { Answer(ABox); });
    }
    ~TDialogAnswerer() { zk::TDialogService::SetDialogShownHook({}); }
    TDialogAnswerer(const TDialogAnswerer&) = delete;
    TDialogAnswerer& operator=(const TDialogAnswerer&) = delete;

    // Queues further answers.
    void Then(QMessageBox::StandardButton AAnswer) { FAnswers.push_back(AAnswer); }
    // The texts of the dialogs shown so far, in order.
    QStringList Texts;
    // The icons, in the same order.
    QList<QMessageBox::Icon> Icons;
    bool AllAnswered() const { return FAnswers.empty(); }

private:
    void Answer(QMessageBox& ABox) {
        Texts << ABox.text();
        Icons << ABox.icon();
        if (FAnswers.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << ABox.text().toStdString();
            QTimer::singleShot(0, &ABox, [&ABox] { ABox.reject(); });
            return;
        }
        const QMessageBox::StandardButton answer = FAnswers.front();
        FAnswers.pop_front();
        QTimer::singleShot(0, &ABox, [&ABox, answer] {
            if (QAbstractButton* button = ABox.button(answer))
                button->click();
            else
                ABox.reject();
        });
    }

    std::deque<QMessageBox::StandardButton> FAnswers;
};

} // namespace testsupport
