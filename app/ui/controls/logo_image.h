#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QWidget>

#include <initializer_list>

// The logo image "assets/logo.png", square, at `size` logical pixels.
class VANTOR_APP_EXPORT LogoImage : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    explicit LogoImage(int size, QWidget* parent = nullptr);

    // Reads the logo for these logical sizes on a worker thread, at the screen's pixel ratio, so
    // that the first paint finds it ready instead of decoding the picture itself. Call once the
    // application exists, early in start-up.
    static void prepare(std::initializer_list<int> sizes);

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
};
