#pragma once

// What assistive technology (screen readers, AT-SPI on Linux) learns about the painted controls:
// a role, a name and a state for each, through Qt's accessibility interfaces. Each painted
// control is an a11y::Control and makes its own interface, mostly from the building blocks
// below; the factory that the library installs when it is loaded only asks the control for it.
// The controls also report their changes.

#include "app_export.h"

#include <QAccessible>
#include <QString>

#include <functional>

class QAbstractButton;
class QObject;
class QWidget;

namespace a11y {

// A painted control: it knows what it is to assistive technology. Qt asks once per widget and
// owns what it gets (it is deleted with the widget).
class VANTOR_APP_EXPORT Control {
public:
    Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    virtual QAccessibleInterface* makeAccessible() = 0;
};

// ---- building blocks for the controls' interfaces

using Words = std::function<QString()>;

// A painted button. Its name is the accessible name, else the caption, else the tooltip; the
// properties "busy", "selected"/"active" (for a page tab) and "collapsed" become states; "press"
// (or "toggle" when checkable) clicks it once the caller has returned, unless it is disabled.
VANTOR_APP_EXPORT QAccessibleInterface* button(QAbstractButton* button,
                                               QAccessible::Role role = QAccessible::PushButton);

// A painted piece of text, a picture or a container: the name comes from `name` unless one was
// set on the widget, the description likewise from `description`. Both are asked each time.
VANTOR_APP_EXPORT QAccessibleInterface* text(QWidget* widget, QAccessible::Role role, Words name,
                                             Words description = {});

// A widget with a role and nothing else of its own (a tab row, a backdrop).
VANTOR_APP_EXPORT QAccessibleInterface* plain(QWidget* widget, QAccessible::Role role);

// A progress bar that only says that work goes on.
VANTOR_APP_EXPORT QAccessibleInterface* busy(QWidget* widget);

// Runs `work` after the call from assistive technology has returned, unless `context` is gone by
// then: an action may replace the page that holds the control while the bridge still holds its
// interface.
VANTOR_APP_EXPORT void later(QObject* context, std::function<void()> work);

// ---- names and change reports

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
