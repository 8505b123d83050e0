#pragma once

#include "app_export.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace dialogs {

// Asks before something that cannot be undone: "Vantor Hosting" / `message` / "Cancel" and
// `confirm`. True only for `confirm`; Cancel or closing the dialog any other way gives false.
// Object names: "question", "questionMessage", "questionCancel", "questionConfirm".
VANTOR_APP_EXPORT QCoro::Task<bool> ask(QWidget* owner, QString message, QString confirm);

} // namespace dialogs
