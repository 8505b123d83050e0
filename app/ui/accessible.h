#pragma once

// What assistive technology (screen readers, AT-SPI on Linux) learns about the painted controls:
// a role, a name and a state for each, through Qt's accessibility interfaces. The interfaces are
// made by a factory that the library installs when it is loaded; the controls only report
// changes.

#include "app_export.h"

#include <QAccessible>

class QWidget;

namespace a11y {

// The name a state of the panel is read out as: "running" → "Running",
// "restoring_backup" → "Restoring backup".
VANTOR_APP_EXPORT QString stateName(const QString& state);

// Tells assistive technology that `widget`'s name, value or state changed (nothing when none
// listens).
VANTOR_APP_EXPORT void nameChanged(QWidget* widget);
VANTOR_APP_EXPORT void valueChanged(QWidget* widget, int value);
VANTOR_APP_EXPORT void busyChanged(QWidget* widget);

// The factory itself, installed once per process (loading the library does it; calling again
// does nothing).
VANTOR_APP_EXPORT void install();

} // namespace a11y
