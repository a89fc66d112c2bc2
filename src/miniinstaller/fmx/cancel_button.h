#pragma once
// A Cancel button of the wizard window that carries a modal result for the workers: the window thread
// sets it when the user answers the cancel question, a worker reads it through CancelSource() from its
// own thread (atomic, no lock). Window thread only for everything else, like every widget.

#include <QPushButton>

#include "miniinstaller/cancel_source.h"

namespace mi {

class TCancelButton : public QPushButton {
public:
    explicit TCancelButton(QWidget* AParent = nullptr) : QPushButton(AParent) {}

    TModalResult ModalResult() const { return FCancelSource.ModalResult(); }
    void SetModalResult(TModalResult AValue) { FCancelSource.SetModalResult(AValue); }
    // What the requester and the downloader watch.
    const TCancelSource* CancelSource() const { return &FCancelSource; }

private:
    TCancelSource FCancelSource;
};

} // namespace mi
