#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

// LinkButton: a text button (no face) whose caption is drawn in one colour role. A click emits
// clicked().
class VANTOR_APP_EXPORT LinkButton : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    LinkButton(QString text, QColor color, QWidget* parent = nullptr);
    // Space left and right of the caption (12 by default; 0 lines it up with text above).
    void setHorizontalPadding(int padding);
    QSize sizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int _padding = 12;
    QColor _color;
};
