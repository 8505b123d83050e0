/*
 * Paints a fixed-text badge sized from its own font. The size hint and the paint share chipFont()
 * and chipText(), so the measured width matches the drawn text.
 */
#include "ui/controls/isolated_chip.h"

#include "theme.h"
#include "ui/paint.h"

#include <QPainter>

#include <algorithm>

using namespace palette;

namespace {
QFont chipFont() {
    return VantorTheme::uiFont(10, 800, 1.4);
}
const QString& chipText() {
    static const QString text = QStringLiteral("ISOLATED");
    return text;
}
} // namespace

IsolatedChip::IsolatedChip(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Isolated")); // capitals would be spelt out
}

QSize IsolatedChip::sizeHint() const {
    const QFontMetrics fm(chipFont());
    // Letter spacing follows the last letter too; leave it out of the right padding.
    return {fm.horizontalAdvance(chipText()) - 1 + 2 * 10, fm.height() + 2 * 4};
}

void IsolatedChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives fully round ends; the cap of 99 takes over only when that half exceeds
    // 99.
    const qreal radius = std::min<qreal>(99, r.height() / 2);
    const QPainterPath path = paint::roundedPath(r, radius);
    p.fillPath(path, withAlpha(primary(), 0x1F));
    p.setPen(QPen(withAlpha(primary(), 0x73), 1));
    p.drawPath(path);
    p.setPen(secondary());
    p.setFont(chipFont());
    // The right inset is 1 less than the left to match the -1 in sizeHint, leaving room for the
    // spacing after the last letter.
    p.drawText(r.adjusted(10, 0, -9, 0), Qt::AlignCenter, chipText());
}

QAccessibleInterface* IsolatedChip::makeAccessible() {
    return a11y::text(this, QAccessible::StaticText, [] { return QStringLiteral("Isolated"); });
}
