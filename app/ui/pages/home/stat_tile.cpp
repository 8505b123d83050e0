/*
 * Paints a tile with a small label over a larger value, each cut with an ellipsis where the tile
 * is too narrow for it. The setters store the new state and ask for a repaint; paintEvent then
 * lays out both lines with the same fonts and paddings that sizeHint measures.
 */
#include "ui/pages/home/stat_tile.h"

#include "theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace palette;

namespace home_detail {

namespace {
constexpr int kStatPadX = 12, kStatPadY = 9, kStatLineGap = 2;
QFont statLabelFont() {
    return VantorTheme::uiFont(11, 700, 0.8);
}
QFont statValueFont() {
    return VantorTheme::uiFont(18, 700);
}
} // namespace

Stat::Stat(QString label, QString value, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _value(std::move(value)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(_label);
    setAccessibleDescription(_value);
}

void Stat::setValue(QString value) {
    if (value == _value)
        return;
    _value = std::move(value);
    setAccessibleDescription(_value);
    update();
}

void Stat::setDimmed(bool dimmed) {
    if (dimmed == _dimmed)
        return;
    _dimmed = dimmed;
    update();
}

// With a label 14 pixels high and a value of 22, the height is 14 + 2 + 22 + 18 = 56.
QSize Stat::sizeHint() const {
    const QFontMetrics label(statLabelFont()), value(statValueFont());
    return {std::max(label.horizontalAdvance(_label), value.horizontalAdvance(_value)) +
                2 * kStatPadX,
            label.height() + kStatLineGap + value.height() + 2 * kStatPadY};
}

// The width may shrink to the padding alone, 24 pixels, because paintEvent elides both texts; the
// height can't give way.
QSize Stat::minimumSizeHint() const {
    return {2 * kStatPadX, sizeHint().height()};
}

void Stat::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on pixel centres, inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, faintFill());
    p.setPen(QPen(hairline(), 1));
    p.drawPath(path);

    const QFont labelFont = statLabelFont(), valueFont = statValueFont();
    const QFontMetrics lm(labelFont), vm(valueFont);
    const int w = width() - 2 * kStatPadX;
    QRect line(kStatPadX, kStatPadY, w, lm.height());
    p.setFont(labelFont);
    p.setPen(mutedText());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, lm.elidedText(_label, Qt::ElideRight, w));
    // bottom() is the last row inside the rectangle, hence the + 1: a 14-pixel label from 9 ends
    // at 22, so the value starts at 25.
    line = QRect(kStatPadX, line.bottom() + 1 + kStatLineGap, w, vm.height());
    p.setFont(valueFont);
    p.setPen(_dimmed ? mutedText() : palette::text());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, vm.elidedText(_value, Qt::ElideRight, w));
}

QAccessibleInterface* Stat::makeAccessible() {
    return a11y::text(this, QAccessible::StaticText,
                      [this] { return _label + QStringLiteral(": ") + _value; });
}

} // namespace home_detail
