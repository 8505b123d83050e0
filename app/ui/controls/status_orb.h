#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QColor>
#include <QString>
#include <QWidget>

// StatusOrb: a dot 10 across in the colour of `state`, with a glow of that colour.
class VANTOR_APP_EXPORT StatusOrb : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    explicit StatusOrb(QString state, QWidget* parent = nullptr);
    void setState(QString state);
    const QString& state() const { return _state; }
    // "running" → running; "starting"/"stopping" and the passing "installing"/"restoring_backup"
    // → transition; anything else → danger. Exact.
    static QColor colorFor(const QString& state);
    QColor color() const { return colorFor(_state); }

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _state;
};
