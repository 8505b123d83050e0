#pragma once

// A secret the panel shows only once (a new API key): in a dialog until the user says it is
// saved, put on the clipboard at once and again on "Copy", and still on screen when the
// clipboard would not take it, so it is never lost.

#include "app_export.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace dialogs {

// Object names: "secretOnce" (the dialog), "secretText", "secretCopy", "secretCopyState",
// "secretSaved".
VANTOR_APP_EXPORT QCoro::Task<> showSecretOnce(QWidget* owner, QString title, QString secret);

} // namespace dialogs
