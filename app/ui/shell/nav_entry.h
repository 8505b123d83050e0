#pragma once

#include "ui/accessible.h"

#include <QAbstractButton>
#include <QString>

class QVariantAnimation;

// One entry of the frame's rail: icon and label in a rounded box whose look follows `active`
// (property "active"), changing over 160 ms. A click emits clicked(), also on the active entry.
class NavEntry : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    NavEntry(QString icon, QString label, bool active, bool compact, QWidget* parent = nullptr);

    void setActive(bool active);
    // The icon alone (the label becomes the tooltip), for the narrowest bar.
    void setIconOnly(bool iconOnly);
    QSize sizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _icon;
    bool _compact;
    bool _iconOnly = false;
    qreal _t; // 0: inactive look, 1: active look
    QVariantAnimation* _anim;
};
