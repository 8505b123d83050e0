#pragma once

// Shared set-up of the screen tests: the program's theme and assets, animations off, a fixed
// locale, a throw-away per-user data folder, and screenshots into the build tree.

#include <QString>

class QWidget;

namespace ui_test {

// Call first in initTestCase(): theme, assets from the source tree, no motion, en_US, and
// XDG_DATA_HOME under a temporary folder that lives until the process ends.
void setUp();
// A fresh, empty per-user data folder (so no cookies from earlier cases).
void freshProfile();
// Saves widget->grab() as <VANTOR_TEST_ARTIFACTS>/<name>.png; returns the path ("" when unset).
QString screenshot(QWidget* widget, const QString& name);

} // namespace ui_test
