/*
 * Builds the program's look from the palette constants and installs it on the application. data()
 * puts together a palette, the default font and a style sheet, and apply() sets them on top of a
 * style derived from Fusion. The font helpers supply the text slots, so body text and the
 * application font share one definition. Nothing is cached: each call builds its values anew.
 */
#include "theme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// Standard widgets keep the platform-neutral style; only the password mask differs.
class VantorStyle : public QProxyStyle {
public:
    // The proxy style takes ownership of the Fusion style it wraps.
    VantorStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022; // "•"
        // No delay: a typed character is masked at once instead of showing briefly.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Writes a colour in style sheet notation with alpha from 0 to 255: the muted text colour at alpha
// 0x55 becomes rgba(139,135,148,85).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

} // namespace

// The order is the order of preference; a later family serves where the earlier ones are not
// installed.
QStringList VantorTheme::uiFamilies() {
    return {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Liberation Sans")};
}

QStringList VantorTheme::consoleFamilies() {
    return {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("Noto Sans Mono"), QStringLiteral("Liberation Mono")};
}

QFont VantorTheme::uiFont(int pixelSize, int weight, qreal letterSpacing) {
    QFont f;
    f.setFamilies(uiFamilies());
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    // Spacing is in pixels, so -1.4 draws the letters closer together; at 0 the font's own spacing
    // is left untouched.
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QFont VantorTheme::consoleFont(int pixelSize) {
    QFont f;
    f.setFamilies(consoleFamilies());
    // The hint and the fixed pitch steer the choice of a substitute when none of the families is
    // installed, since console columns line up only in a font of even width.
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

QFont VantorTheme::monospaceFont(int pixelSize) {
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

QFont VantorTheme::font(TextSlot slot) {
    switch (slot) {
    case TextSlot::SmallDisplay:
        return uiFont(36, 700, -1.4);
    case TextSlot::MediumHeadline:
        return uiFont(28, 700, -0.8);
    case TextSlot::MediumTitle:
        return uiFont(16, 600);
    case TextSlot::MediumBody:
        return uiFont(14);
    case TextSlot::SmallBody:
        return uiFont(12);
    }
    // Reached only by a value outside the enum, which then gets the body text size.
    return uiFont(14);
}

QColor VantorTheme::color(TextSlot slot) {
    return slot == TextSlot::SmallBody ? palette::mutedText() : palette::text();
}

VantorThemeData VantorTheme::data() {
    using namespace palette;
    QPalette p;
    // A palette holds separate colours for each group, so all three are filled. They differ only
    // in the foreground: disabled text is muted, while backgrounds and highlights stay the same.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor fg = disabled ? mutedText() : text();
        p.setColor(group, QPalette::Window, pageBackground());
        p.setColor(group, QPalette::WindowText, fg);
        p.setColor(group, QPalette::Base, fieldFill());
        p.setColor(group, QPalette::AlternateBase, surface());
        p.setColor(group, QPalette::Text, fg);
        p.setColor(group, QPalette::PlaceholderText, mutedText());
        p.setColor(group, QPalette::Button, surface());
        p.setColor(group, QPalette::ButtonText, fg);
        p.setColor(group, QPalette::BrightText, danger());
        p.setColor(group, QPalette::Highlight, primary());
        p.setColor(group, QPalette::HighlightedText, text());
        p.setColor(group, QPalette::Link, secondary());
        // The same colour as an unvisited link, so links look alike before and after a click.
        p.setColor(group, QPalette::LinkVisited, secondary());
        p.setColor(group, QPalette::ToolTipBase, surface());
        p.setColor(group, QPalette::ToolTipText, text());
        // Frames and bevels of standard widgets: hairlines on the dark page.
        p.setColor(group, QPalette::Light, track());
        p.setColor(group, QPalette::Midlight, track());
        p.setColor(group, QPalette::Mid, surface());
        p.setColor(group, QPalette::Dark, pageBackground());
        p.setColor(group, QPalette::Shadow, pageBackground());
    }

    // The placeholders follow the order of the arguments below: %1 and %2 are the scroll handle at
    // rest and under the pointer, %3 to %5 the tool tip's fill, text and border, %6 the selection.
    // %4 is used twice, for tool tip text and for selected text in fields, so a change to it shows
    // in both. A new argument has to go at the end, or the numbers shift.
    const QString sheet =
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
            "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
            "QScrollBar::handle { background: %1; border-radius: 2px; min-height: 24px;"
            " min-width: 24px; }"
            "QScrollBar::handle:hover { background: %2; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
            "QToolTip { background: %3; color: %4; border: 1px solid %5; padding: 4px; }"
            "QScrollArea { background: transparent; border: none; }"
            // The program's fields paint their own fill and border around the text.
            "VantorField { background: transparent; border: none; padding: 0;"
            " selection-background-color: %6; selection-color: %4; }"
            "QScrollArea > QWidget > QWidget { background: transparent; }")
            .arg(rgba(withAlpha(mutedText(), 0x55)), rgba(withAlpha(mutedText(), 0x99)),
                 rgba(surface()), rgba(text()), rgba(hairline()), rgba(withAlpha(primary(), 0x99)));

    // The values are matched to the members by position, so they must keep the order in which
    // VantorThemeData declares them.
    return {p, font(TextSlot::MediumBody), sheet};
}

void VantorTheme::apply(QApplication& app) {
    app.setStyle(new VantorStyle); // the application takes ownership
    const VantorThemeData theme = data();
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    // The sheet only overrides details; whatever it leaves out is still drawn by the style with
    // the palette set above.
    app.setStyleSheet(theme.styleSheet);
}
