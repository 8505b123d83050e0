#pragma once

#include "app_export.h"
#include "core/text.h"
#include "ui/accessible.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// One line of text, cut with an ellipsis to the width it is given. Painted rather than a QLabel:
// a grid scrolling through thousands of servers builds many of these. The property "shownText"
// holds the possibly cut line, for tests and accessibility tools.
class VANTOR_APP_EXPORT ElidedLabel : public QWidget, public a11y::Control {
    Q_OBJECT
    Q_PROPERTY(QString shownText READ shownText)
public:
    ElidedLabel(QString text, QFont font, QColor color, QWidget* parent = nullptr);
    // Outside text: shown and read out escaped.
    ElidedLabel(const OutsideText& text, QFont font, QColor color, QWidget* parent = nullptr);
    void setText(QString text);
    void setText(const OutsideText& text);
    const QString& text() const { return _text; }
    void setColor(QColor color);
    const QColor& color() const { return _color; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
};
