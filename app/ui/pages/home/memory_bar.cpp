/*
 * Paints a slim bar for the share of memory in use and offers the same share to assistive
 * technology as a read-only progress bar. The setters store a value and ask for a repaint only
 * when it differs; paintEvent() draws from those fields, and Bar reads them back through the
 * widget. Both sides clamp the fill on use, so _fill itself may lie outside 0 to 1.
 */
#include "ui/pages/home/memory_bar.h"

#include "theme.h"
#include "ui/accessible.h"

#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace home_detail {

namespace {

// Rounds to the nearest whole per cent after clamping: 0.086 gives 9, and 1.3 gives 100.
int percentOf(double fill) {
    return int(std::lround(std::clamp(fill, 0.0, 1.0) * 100));
}

// A progress bar whose value is the share in use, in per cent.
class Bar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit Bar(MemoryBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Memory in use");
        case QAccessible::Value:
            return QString::number(percent()) + QStringLiteral(" %");
        case QAccessible::Description:
            return bar()->warning() ? QStringLiteral("Close to the limit") : QString();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    // The cast matters: the value interface is a second base at another address, and a plain
    // `this` turned into void* would point to the wrong one.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return percent(); }
    // Does nothing, in keeping with the readOnly state: the share is measured, not chosen.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    MemoryBar* bar() const { return static_cast<MemoryBar*>(widget()); }
    int percent() const { return percentOf(bar()->fill()); }
};

} // namespace

MemoryBar::MemoryBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemoryBar::setFill(double fill) {
    if (fill == _fill)
        return;
    _fill = fill;
    // Comes after _fill is set, so a reader that asks back gets the new value.
    a11y::valueChanged(this, percentOf(fill));
    update();
}

void MemoryBar::setWarning(bool warning) {
    if (warning == _warning)
        return;
    _warning = warning;
    update();
}

void MemoryBar::setDimmed(bool dimmed) {
    if (dimmed == _dimmed)
        return;
    _dimmed = dimmed;
    update();
}

void MemoryBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Set before anything is drawn, so it fades the track and the fill alike.
    if (_dimmed)
        p.setOpacity(0.4);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    const qreal radius = r.height() / 2;
    p.setBrush(palette::track());
    p.drawRoundedRect(r, radius, radius);
    // Never narrower than its own rounded ends.
    const qreal w = std::max(r.height(), r.width() * std::clamp(_fill, 0.0, 1.0));
    p.setBrush(_warning ? palette::danger() : palette::primary());
    // At a height of 6 and a width of 200, a fill of 0.08 is 16 wide, while 0.01 would be 2 and is
    // raised to 6; an empty bar thus still shows a dot. The min() keeps the fill inside a widget
    // narrower than its height.
    p.drawRoundedRect(QRectF(r.left(), r.top(), std::min(w, r.width()), r.height()), radius,
                      radius);
}

QAccessibleInterface* MemoryBar::makeAccessible() {
    return new Bar(this);
}

} // namespace home_detail
