#pragma once

#include "app_export.h"

#include <QWidget>

namespace home_detail {

// A thin, fully rounded bar: track behind, primary for the filled share.
class VANTOR_APP_EXPORT MemoryBar : public QWidget {
    Q_OBJECT
public:
    explicit MemoryBar(QWidget* parent = nullptr);
    void setFill(double fill);
    double fill() const { return _fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _fill = 0.08;
};

} // namespace home_detail
