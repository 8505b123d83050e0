/*
 * Declares a small painted badge that takes no text: its caption, size and accessible wording come
 * from the implementation.
 */
#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QWidget>

// IsolatedChip: the "ISOLATED" badge.
class VANTOR_APP_EXPORT IsolatedChip : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    explicit IsolatedChip(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
