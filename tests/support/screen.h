#pragma once

// The screen tests' set-up: the program's theme and assets, animations off, a fixed locale, a
// throw-away per-user profile, and screenshots into the build tree.

#include <QImage>
#include <QRect>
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
// Where `part`, a widget inside `shown`, stands in `image`, a screenshot of `shown`: in the
// image's pixels, cut to the image.
QRect regionOf(const QImage& image, const QWidget* shown, const QWidget* part);
// How far apart the lightest and the darkest pixel of `region` are in lightness (0 to 255): 0 for a
// blank or evenly filled area, near 100 or more where text or an edge is drawn on the dark theme.
int lightnessSpread(const QImage& image, const QRect& region);
// The least spread of an area where text is drawn on the dark theme.
inline constexpr int kInk = 80;

} // namespace screen_test
