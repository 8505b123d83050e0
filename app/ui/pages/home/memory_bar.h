#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QWidget>

namespace home_detail {

// A thin, fully rounded bar: track behind, primary for the filled share (danger when warning).
class VANTOR_APP_EXPORT MemoryBar : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    explicit MemoryBar(QWidget* parent = nullptr);
    void setFill(double fill);
    double fill() const { return _fill; }
    void setWarning(bool warning);
    bool warning() const { return _warning; }
    // Figures no longer current: drawn faint.
    void setDimmed(bool dimmed);
    bool dimmed() const { return _dimmed; }

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _fill = 0.08;
    bool _warning = false;
    bool _dimmed = false;
};

} // namespace home_detail
