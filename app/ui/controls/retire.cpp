#include "ui/controls/retire.h"

#include <QWidget>

void retire(QWidget* widget) {
    if (!widget)
        return;
    // Out of the tree at once (no longer drawn or found), deleted once the event that led here,
    // possibly one of its own, has been handled.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}
