#include "ui/controls/vantor_check.h"

#include "theme.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

VantorCheckBox::VantorCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setFont(VantorTheme::uiFont(14));
    const QString frame = palette::withAlpha(palette::primary(), 0x99).name(QColor::HexArgb);
    setStyleSheet(QStringLiteral("QCheckBox{color:%1;spacing:10px;}"
                                 "QCheckBox::indicator{width:16px;height:16px;border-radius:4px;"
                                 "background:%2;border:1px solid %3;}"
                                 "QCheckBox::indicator:checked{background:%4;border:1px solid %4;}")
                      .arg(palette::text().name(), palette::fieldFill().name(), frame,
                           palette::primary().name()));
}

// The style sheet fills a ticked box with the primary colour but has no mark of its own to draw
// on it: the tick is drawn over it, as the painted controls draw theirs.
void VantorCheckBox::paintEvent(QPaintEvent* event) {
    QCheckBox::paintEvent(event);
    if (!isChecked())
        return;
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRectF box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = box.width() / 18.0;
    p.setPen(QPen(palette::onPrimary(), 2.2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF o = box.topLeft();
    const QPointF points[] = {o + QPointF(4.2, 9.2) * unit, o + QPointF(7.6, 12.6) * unit,
                              o + QPointF(13.8, 5.6) * unit};
    p.drawPolyline(points, 3);
}
