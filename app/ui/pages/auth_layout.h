#pragma once

// The pieces that the sign-in and registration pages share.

#include <QString>

class QLabel;
class QWidget;

namespace auth_layout {

// `content` centred in a new page, at most `maxWidth` wide, vertically centred, `margin` around.
QWidget* centred(QWidget* content, int maxWidth, int margin);
// The page's error line: danger colour, wrapped, selectable, hidden until it has a text.
QLabel* errorLine(const QString& objectName);
QLabel* headline(const QString& text);
// Muted, wrapped text at `size`.
QLabel* muted(const QString& text, int size = 14);

} // namespace auth_layout
