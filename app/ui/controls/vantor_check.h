#pragma once

// The program's check box: the field colours around the box (the standard one vanishes on the
// dark page), the primary colour when ticked, with a tick drawn over it.

#include "app_export.h"

#include <QCheckBox>
#include <QString>

class VANTOR_APP_EXPORT VantorCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit VantorCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
