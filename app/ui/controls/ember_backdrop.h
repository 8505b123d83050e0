#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QPointer>
#include <QWidget>

#include <vector>

// EmberBackdrop: the page background (solid fill, the primary glow from above, the dot grid)
// with `child` on top, filling it with no margin.
class VANTOR_APP_EXPORT EmberBackdrop : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    explicit EmberBackdrop(QWidget* child = nullptr, QWidget* parent = nullptr);
    // Takes ownership; the previous child is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return _child; }

    // Centres of the dot grid's dots over an area of `size`, rows top to bottom, each row left
    // to right: every (x, y) with x, y = 0, 28, 56, ... below the width and height.
    static std::vector<QPointF> dotGridPoints(const QSizeF& size);

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> _child;
};
