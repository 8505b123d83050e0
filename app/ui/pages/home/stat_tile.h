#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QString>
#include <QWidget>

namespace home_detail {

// A tile of the server card: `label` (muted) over `value`.
// Painted rather than built from labels: a grid scrolling through thousands of servers builds
// many of these.
class VANTOR_APP_EXPORT Stat : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    Stat(QString label, QString value, QWidget* parent = nullptr);
    void setValue(QString value);
    const QString& label() const { return _label; }
    const QString& value() const { return _value; }
    // Figures no longer current: the value in the muted colour.
    void setDimmed(bool dimmed);
    bool dimmed() const { return _dimmed; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QString _value;
    bool _dimmed = false;
};

} // namespace home_detail
