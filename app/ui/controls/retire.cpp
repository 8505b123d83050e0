#include "ui/controls/retire.h"

#include <QBoxLayout>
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

void replaceChild(QLayout* layout, QPointer<QWidget>& current, QWidget* child, int stretch) {
    if (current == child)
        return;
    if (current) {
        layout->removeWidget(current);
        retire(current);
    }
    current = child;
    if (!child)
        return;
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        box->addWidget(child, stretch);
    else
        layout->addWidget(child);
}
