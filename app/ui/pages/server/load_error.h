#pragma once

// The line a tab shows when its list could not be loaded: what failed and the panel's words, or
// why the panel could not be asked. The list below keeps what it showed.

#include "app_export.h"

#include <exception>

class QLabel;
class QString;
class QWidget;

// Hidden until a load fails; object name "loadError".
VANTOR_APP_EXPORT QLabel* loadErrorLine(QWidget* parent);
VANTOR_APP_EXPORT void showLoadError(QLabel* line, const QString& what,
                                     const std::exception_ptr& failure);
VANTOR_APP_EXPORT void clearLoadError(QLabel* line);
