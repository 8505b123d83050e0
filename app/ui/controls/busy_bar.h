/*
 * Declares a fixed-size widget that ties its animation to show and hide events and paints from the
 * animation's current value.
 */
#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QWidget>

class QVariantAnimation;

// BusyBar: an indeterminate progress bar in the primary colour.
class VANTOR_APP_EXPORT BusyBar : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    explicit BusyBar(int width, QWidget* parent = nullptr);

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Child of this widget, so Qt deletes it with the bar.
    QVariantAnimation* _anim;
};
