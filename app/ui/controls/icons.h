#pragma once

// Icons: the SVGs under assets/icons/<name>.svg, drawn in one colour.
// Names: server, person, logout, send, folder_up, folder_new, folder, file, delete, add, copy,
// refresh, key, save, back, close, upload, download, list_add, lock, lock_open.

#include <QColor>
#include <QPixmap>
#include <QString>

// The icon at `size` logical pixels for a screen of device pixel ratio `dpr`, cached.
QPixmap vantorIconPixmap(const QString& name, const QColor& color, int size, qreal dpr = 1.0);
