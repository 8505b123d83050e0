#pragma once

#include "app_export.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace dialogs {

// Asks for one line of text: a dialog titled `label` with one field of that label, "Cancel" and
// "OK". OK gives the text trimmed of white space; Cancel or closing the dialog gives nothing.
// Enter in the field does nothing of its own. The field starts with `initial`, selected.
// Object names: "prompt", "promptField", "promptCancel", "promptOk".
VANTOR_APP_EXPORT QCoro::Task<std::optional<QString>> _prompt(QWidget* context, QString label,
                                                              QString initial = {});

} // namespace dialogs
