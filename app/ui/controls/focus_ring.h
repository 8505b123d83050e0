#pragma once

// The keyboard's side of the painted controls: one focus ring for all of them, and Enter acting
// like Space on a focused button.

#include "app_export.h"

#include <QRectF>

#include <vector>

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QWidget;

namespace focus {

// The ring a focused control draws last, over its face: 2 px in the accent colour, inside
// `rect` so that no layout has to make room for it.
VANTOR_APP_EXPORT void drawRing(QPainter& painter, const QRectF& rect, qreal radius);

// Enter or Return on a focused, enabled button clicks it (Qt's buttons take only Space).
// Returns true when the key was used.
VANTOR_APP_EXPORT bool activate(QAbstractButton* button, QKeyEvent* event);

// Tab through `container`'s controls in the order its layouts place them (top to bottom, left to
// right on a line), whatever order they were made or moved in.
VANTOR_APP_EXPORT void orderByLayout(QWidget* container);
// The controls Tab should reach inside `container`, in the order its layouts place them.
VANTOR_APP_EXPORT std::vector<QWidget*> controlsInLayout(QWidget* container);

} // namespace focus
