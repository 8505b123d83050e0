#pragma once

#include "app_export.h"

#include <QWidget>

// IsolatedChip: the "ISOLATED" badge.
class VANTOR_APP_EXPORT IsolatedChip : public QWidget {
    Q_OBJECT
public:
    explicit IsolatedChip(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
