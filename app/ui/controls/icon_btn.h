#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

// IconBtn: a round icon button (40 across) drawing an icon of assets/icons in one colour. A
// click emits clicked(). An icon tells a screen reader nothing, so each is made with the words
// for what it does ("Delete backup"): its tooltip and accessible name.
class VANTOR_APP_EXPORT IconBtn : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    IconBtn(QString iconName, QColor color, QString toolTip, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _iconName;
    QColor _color;
};
