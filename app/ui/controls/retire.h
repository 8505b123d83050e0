#pragma once

#include "app_export.h"

#include <QPointer>

class QBoxLayout;
class QLayout;
class QWidget;

// Takes a widget out of its parent and deletes it later. Owners use it to replace a child,
// also from inside one of that child's own event handlers.
VANTOR_APP_EXPORT void retire(QWidget* widget);

// Puts `child` into `layout` (with `stretch`) where `current` was; the previous one is retired.
// Nothing happens when `child` is already the current one.
VANTOR_APP_EXPORT void replaceChild(QLayout* layout, QPointer<QWidget>& current, QWidget* child,
                                    int stretch = 0);
