#pragma once

#include "app_export.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// vantorAlert: "Vantor Hosting" / `message` / "OK". Returns at once; the task completes when
// the dialog has been closed in any way. Object names: "vantorAlert", "alertMessage", "alertOk".
// Tests answer it through dialog_test (vantor_dialog.h).
VANTOR_APP_EXPORT QCoro::Task<> vantorAlert(QWidget* owner, QString message);
