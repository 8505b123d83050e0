#pragma once

#include "app_export.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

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

// Plain white and black, for tints the look names by value (the card's top stop, text on the
// secondary and error slots).
inline QColor white() {
    return argb(0xFFFFFFFF);
}
inline QColor black() {
    return argb(0xFF000000);
}

inline QColor primary() {
    return argb(0xFFC94F59);
}
inline QColor onPrimary() {
    return argb(0xFF1A0709);
}
inline QColor secondary() {
    return argb(0xFFF08A90);
}
inline QColor error() {
    return argb(0xFFCF6679);
}
inline QColor pageBackground() {
    return argb(0xFF070708);
}
inline QColor surface() {
    return argb(0xFF101014);
}
inline QColor fieldFill() {
    return argb(0xFF0C0C10);
}
inline QColor backgroundSlot() {
    return argb(0xFF121212);
}
inline QColor text() {
    return argb(0xFFF5F4F8);
}
inline QColor mutedText() {
    return argb(0xFF8B8794);
}
inline QColor hairline() {
    return argb(0x14FFFFFF);
}
inline QColor faintFill() {
    return argb(0x0AFFFFFF);
}
inline QColor running() {
    return argb(0xFF5EE9A8);
}
inline QColor transition() {
    return argb(0xFFF5C36E);
}
inline QColor danger() {
    return argb(0xFFFB7185);
}
inline QColor track() {
    return argb(0xFF1F1F26);
}
inline QColor consoleBackground() {
    return argb(0xFF050506);
}
inline QColor consoleText() {
    return argb(0xFFD1D5DB);
}
// The console's 16 named ANSI colours (0-7 normal, 8-15 bright), chosen to read on the console
// background: the darkest ones are lifted, the brightest kept below pure white.
inline QColor consoleAnsi(int index) {
    static constexpr quint32 colours[16] = {0xFF4B5563, 0xFFF87171, 0xFF4ADE80, 0xFFFACC15,
                                            0xFF60A5FA, 0xFFE879F9, 0xFF22D3EE, 0xFFD1D5DB,
                                            0xFF9CA3AF, 0xFFFCA5A5, 0xFF86EFAC, 0xFFFDE68A,
                                            0xFF93C5FD, 0xFFF5D0FE, 0xFFA5F3FC, 0xFFF9FAFB};
    return argb(colours[index & 15]);
}

} // namespace palette

class QApplication;
class QStyle;
class QWidget;

// The five text slots of the theme. Sizes are logical pixels.
enum class TextSlot {
    SmallDisplay,   // 36, weight 700, letter spacing -1.4, line height 1.05
    MediumHeadline, // 28, weight 700, letter spacing -0.8
    MediumTitle,    // 16, weight 600
    MediumBody,     // 14, the default text style, line height 1.4
    SmallBody,      // 12, muted text colour
};

// The one theme of the program: dark, built from constants.
struct VantorThemeData {
    QPalette palette;
    QFont font;
    QString styleSheet; // details of standard widgets only (scroll bars, tool tips)
};

class VANTOR_APP_EXPORT VantorTheme {
public:
    // Equal on every call.
    static VantorThemeData data();
    // Installs data(), the program's style and fonts on the running application.
    static void apply(QApplication& app);

    // "Segoe UI" first, then free families found on Linux.
    static QStringList uiFamilies();
    // "Consolas" first, for console output, identifiers and the sample console lines.
    static QStringList consoleFamilies();

    // A font of the UI families at a pixel size and weight.
    static QFont uiFont(int pixelSize, int weight = 400, qreal letterSpacing = 0);
    static QFont consoleFont(int pixelSize);
    // The generic "monospace" family (command field, file editor, .env values).
    static QFont monospaceFont(int pixelSize);

    static QFont font(TextSlot slot);
    static QColor color(TextSlot slot);
};
