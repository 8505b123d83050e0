#pragma once

#include "app_export.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace paint {
class Ripple;
}

// GlassCard: rounded (18) panel, hairline border, white 0D → surface EB gradient; `child` at
// `padding`. A tappable card takes clicks anywhere on it, shows a press ripple and emits
// tapped(); an ordinary one does not react to the pointer.
class VANTOR_APP_EXPORT GlassCard : public QWidget {
    Q_OBJECT
public:
    GlassCard(QWidget* child, QMargins padding, QWidget* parent = nullptr);
    // Takes ownership; the previous child is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return _child; }
    void setTappable(bool tappable);
    bool isTappable() const { return _tappable; }

Q_SIGNALS:
    // A click released over the card. A receiver may replace the page that holds the card.
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> _child;
    paint::Ripple* _ripple;
    bool _tappable = false;
    bool _pressed = false;
};
