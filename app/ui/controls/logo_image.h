#pragma once

#include "app_export.h"

#include <QWidget>

// The logo image "assets/logo.png", square, at `size` logical pixels.
class VANTOR_APP_EXPORT LogoImage : public QWidget {
    Q_OBJECT
public:
    explicit LogoImage(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
};
