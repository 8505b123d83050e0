#pragma once

// The system's file dialogs, opened without a nested event loop and answerable by tests.

#include "app_export.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace dialogs {

// Files to upload; empty when the dialog was cancelled.
VANTOR_APP_EXPORT QCoro::Task<QStringList> chooseUploads(QWidget* owner);
// Where to save a download, `suggested` as the proposed file name; nothing when cancelled.
VANTOR_APP_EXPORT QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* owner,
                                                                     QString suggested);

} // namespace dialogs

// Test hook: while set, no dialog opens and the handler answers at once. For chooseUploads it
// gets save = false and returns the files; for chooseSavePath save = true and the first path
// returned (none: cancelled).
namespace file_choice_test {
using Handler = std::function<QStringList(bool save, const QString& suggested)>;
VANTOR_APP_EXPORT void setHandler(Handler handler);
} // namespace file_choice_test
