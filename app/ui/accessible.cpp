#include "ui/accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace a11y {

namespace {

bool flag(const QWidget* widget, const char* property) {
    return widget->property(property).toBool();
}

// A painted button. Its name is the accessible name, else the caption, else the tooltip;
// "busy", "selected"/"active" and "collapsed" properties become states.
class Button : public QAccessibleWidget {
public:
    Button(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        QString name = widget()->accessibleName();
        if (name.isEmpty())
            name = button()->text();
        if (name.isEmpty())
            name = widget()->toolTip();
        return name;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        s.busy = flag(widget(), "busy");
        if (role() == QAccessible::PageTab) {
            s.selectable = true;
            s.selected = flag(widget(), "selected") || flag(widget(), "active");
        }
        if (widget()->property("collapsed").isValid()) {
            s.expandable = true;
            s.collapsed = flag(widget(), "collapsed");
            s.expanded = !s.collapsed;
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names{button()->isCheckable() ? toggleAction() : pressAction()};
        names += QAccessibleWidget::actionNames();
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction()) {
            if (widget()->isEnabled())
                later(button(), [b = button()] { b->click(); });
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() || action == toggleAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A painted piece of text, a picture or a container: the name comes from `name` unless one was
// set on the widget, the description likewise from `description`.
class Text : public QAccessibleWidget {
public:
    Text(QWidget* widget, QAccessible::Role role, Words name, Words description = {})
        : QAccessibleWidget(widget, role),
          _name(std::move(name)),
          _description(std::move(description)) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const QString set = widget()->accessibleName();
            return set.isEmpty() ? _name() : set;
        }
        if (kind == QAccessible::Description && _description &&
            widget()->accessibleDescription().isEmpty())
            return _description();
        return QAccessibleWidget::text(kind);
    }

private:
    Words _name;
    Words _description;
};

// The busy bar: a progress bar that only says that work goes on.
class Busy : public Text {
public:
    explicit Busy(QWidget* widget)
        : Text(widget, QAccessible::ProgressBar, [] { return QStringLiteral("Working"); }) {}

    QAccessible::State state() const override {
        QAccessible::State s = Text::state();
        s.busy = true;
        s.readOnly = true;
        return s;
    }
};

// Qt asks once per class of an object, most derived first; the first answer is kept, so a
// control is asked on the first call, before Qt's interface for its base is looked for.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* control = dynamic_cast<Control*>(object);
    return control ? control->makeAccessible() : nullptr;
}

} // namespace

Control::~Control() = default;

QAccessibleInterface* button(QAbstractButton* widget, QAccessible::Role role) {
    return new Button(widget, role);
}

QAccessibleInterface* text(QWidget* widget, QAccessible::Role role, Words name, Words description) {
    return new Text(widget, role, std::move(name), std::move(description));
}

QAccessibleInterface* plain(QWidget* widget, QAccessible::Role role) {
    return new QAccessibleWidget(widget, role);
}

QAccessibleInterface* busy(QWidget* widget) {
    return new Busy(widget);
}

void later(QObject* context, std::function<void()> work) {
    QMetaObject::invokeMethod(
        context,
        [guard = QPointer<QObject>(context), work = std::move(work)] {
            if (guard)
                work();
        },
        Qt::QueuedConnection);
}

QString stateName(const QString& state) {
    // The placeholder shown before the first answer is a mark, not a word.
    if (std::none_of(state.begin(), state.end(), [](QChar c) { return c.isLetter(); }))
        return QStringLiteral("State not known yet");
    QString words = state;
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!words.isEmpty())
        words[0] = words[0].toUpper();
    return words;
}

void nameChanged(QWidget* widget) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void valueChanged(QWidget* widget, int value) {
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

void busyChanged(QWidget* widget) {
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void install() {
    static const bool once = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace a11y

// Loading the library is enough: tests build widgets without the controller.
static void installAccessibleFactory() {
    a11y::install();
}
Q_CONSTRUCTOR_FUNCTION(installAccessibleFactory)
