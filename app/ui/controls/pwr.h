#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace paint {
class Ripple;
}

// Pwr: compact outlined power button. Caption, border (35 %), fill (8 %) and ripple in `color`.
// A click emits clicked().
class VANTOR_APP_EXPORT Pwr : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    Pwr(QString label, QColor color, QWidget* parent = nullptr);
    const QColor& color() const { return _color; }

    QSize sizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor _color;
    paint::Ripple* _ripple;
};
