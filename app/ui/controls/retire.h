#pragma once

#include "app_export.h"

class QWidget;

// Takes a widget out of its parent and deletes it later. Owners use it to replace a child,
// also from inside one of that child's own event handlers.
VANTOR_APP_EXPORT void retire(QWidget* widget);
