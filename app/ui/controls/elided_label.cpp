/*
 * Paints one line of text, cutting it anew from the full string on each paint, so a resize leaves
 * no stale cut behind. Outside text is turned into its shown form first and then takes the same
 * path as ordinary text.
 */
#include "ui/controls/elided_label.h"

#include <QPainter>

ElidedLabel::ElidedLabel(QString text, QFont font, QColor color, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _color(std::move(color)) {
    setFont(font);
    // Ignored lets a layout make the label narrower than its text, which paint then elides; the
    // height is one line of the font set just above.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height());
    setAccessibleName(_text);
}

ElidedLabel::ElidedLabel(const OutsideText& text, QFont font, QColor color, QWidget* parent)
    : ElidedLabel(text.shown(), std::move(font), std::move(color), parent) {}

void ElidedLabel::setText(const OutsideText& text) {
    setText(text.shown());
}

void ElidedLabel::setText(QString text) {
    if (text == _text)
        return;
    _text = std::move(text);
    setAccessibleName(_text);
    update();
}

void ElidedLabel::setColor(QColor color) {
    if (color == _color)
        return;
    _color = std::move(color);
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(_text), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

QAccessibleInterface* ElidedLabel::makeAccessible() {
    // The lambda reads _text when called, so it yields the full, uncut line even after setText.
    return a11y::text(this, QAccessible::StaticText, [this] { return _text; });
}
