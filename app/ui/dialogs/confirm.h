#pragma once

#include "app_export.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

class QWidget;

namespace dialogs {

// Asks once before something that cannot be undone: a dialog titled `question`, `text` under it
// in the muted colour when not empty, and "Cancel" then `action`. True only for `action`; Cancel,
// closing the dialog or its owner going away give false. Object names: "confirm",
// "confirmText", "confirmCancel", "confirmAction".
VANTOR_APP_EXPORT QCoro::Task<bool> confirm(QWidget* owner, QString question, QString text,
                                            QString action);

// The answer to a question with an option: `yes` for the action, and whether the option was
// ticked when it was chosen.
struct ConfirmAnswer {
    bool yes = false;
    bool option = false;
};

// As confirm(), with one check box under the text ("confirmOption"), unticked, and what ticking
// it means under the box ("confirmOptionNote", in the danger colour once ticked when `risky`).
VANTOR_APP_EXPORT QCoro::Task<ConfirmAnswer> confirmWithOption(QWidget* owner, QString question,
                                                               QString text, QString action,
                                                               QString option, QString optionNote,
                                                               bool risky);

// Asks before transfers still under way are stopped (leaving the server or closing the window):
// one question for all of them, whatever their number. True for "Stop".
VANTOR_APP_EXPORT QCoro::Task<bool> confirmStopTransfers(QWidget* owner, int running);

// Tells the user why an action failed: vantorAlert over `owner` with cleanErr of the failure.
// Shaped as runTask's failure handler; nothing opens once `owner` has gone.
VANTOR_APP_EXPORT void reportFailure(QWidget* owner, const std::exception_ptr& failure);

} // namespace dialogs
