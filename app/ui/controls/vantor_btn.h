#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QAbstractButton>
#include <QString>

namespace paint {
class Ripple;
}

// VantorBtn: the main action button, full width, 48 high, secondary → primary gradient, glow
// shadow. A click emits clicked(). While `busy` the caption reads "Working…" and the button is
// disabled; otherwise it is enabled unless it was marked as having no action. text() is the
// caption shown.
class VANTOR_APP_EXPORT VantorBtn : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    explicit VantorBtn(QString label, bool busy = false, QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setLabel(QString label);
    // A button without an action shows its label and stays disabled.
    void setActionable(bool actionable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();
    QString _label;
    bool _busy = false;
    bool _actionable = true;
    paint::Ripple* _ripple;
};
