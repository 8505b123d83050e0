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

// Asks before transfers still under way are stopped (leaving the server or closing the window):
// one question for all of them, whatever their number. True for "Stop".
VANTOR_APP_EXPORT QCoro::Task<bool> confirmStopTransfers(QWidget* owner, int running);

// Tells the user why an action failed: vantorAlert over `owner` with cleanErr of the failure.
// Shaped as runTask's failure handler; nothing opens once `owner` has gone.
VANTOR_APP_EXPORT void reportFailure(QWidget* owner, const std::exception_ptr& failure);

} // namespace dialogs
