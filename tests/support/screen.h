#pragma once

// The screen tests' set-up: the program's theme and assets, animations off, a fixed locale, a
// throw-away per-user profile, and screenshots into the build tree.

#include <QImage>
#include <QString>

class QWidget;

namespace screen_test {

// Call first in initTestCase(): the program's names, en_US, assets from the source tree, the
// theme, no motion, and a fresh profile.
void setUp();
// A fresh, empty per-user data and config folder (so no cookies from earlier cases); it lives
// until the next call or the end of the process.
void freshProfile();
// widget->grab() saved as <VANTOR_TEST_ARTIFACTS>/<name>.png (when that is set), and returned.
QImage screenshot(QWidget* widget, const QString& name);

} // namespace screen_test
