#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The palette by role. Every colour on screen comes from here.
namespace palette {

inline QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}
// The role with its alpha byte replaced ("the primary colour at alpha 2E").
inline QColor withAlpha(const QColor& role, int alpha) {
    QColor c = role;
    c.setAlpha(alpha);
    return c;
}

inline QColor primary() { return argb(0xFFC94F59); }
inline QColor onPrimary() { return argb(0xFF1A0709); }
inline QColor secondary() { return argb(0xFFF08A90); }
inline QColor error() { return argb(0xFFCF6679); }
inline QColor pageBackground() { return argb(0xFF070708); }
inline QColor surface() { return argb(0xFF101014); }
inline QColor fieldFill() { return argb(0xFF0C0C10); }
inline QColor backgroundSlot() { return argb(0xFF121212); }
inline QColor text() { return argb(0xFFF5F4F8); }
inline QColor mutedText() { return argb(0xFF8B8794); }
inline QColor hairline() { return argb(0x14FFFFFF); }
inline QColor faintFill() { return argb(0x0AFFFFFF); }
inline QColor running() { return argb(0xFF5EE9A8); }
inline QColor transition() { return argb(0xFFF5C36E); }
inline QColor danger() { return argb(0xFFFB7185); }
inline QColor track() { return argb(0xFF1F1F26); }
inline QColor consoleBackground() { return argb(0xFF050506); }
inline QColor consoleText() { return argb(0xFFD1D5DB); }

} // namespace palette
