#include "ui/accessible.h"

#include "ui/controls/busy_bar.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/status_orb.h"
#include "ui/controls/transfer_row.h"
#include "ui/pages/home/memory_bar.h"
#include "ui/pages/home/server_card.h"
#include "ui/pages/home/stat_tile.h"
#include "ui/pages/server/console_accessible.h"
#include "ui/pages/server/console_output.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace a11y {

namespace {

bool flag(const QWidget* widget, const char* property) {
    return widget->property(property).toBool();
}

// Work started by assistive technology runs after its call has returned: the action may
// replace the page that holds the control, and the bridge still holds its interface.
template <typename Object, typename Fn> void later(Object* object, Fn fn) {
    QMetaObject::invokeMethod(
        object,
        [guard = QPointer<Object>(object), fn] {
            if (guard)
                fn(guard.data());
        },
        Qt::QueuedConnection);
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
                later(button(), [](QAbstractButton* b) { b->click(); });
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

// A server card: an item of the server list, named after the server, its state and usage as
// the description; pressing it opens the server.
class CardItem : public QAccessibleWidget {
public:
    explicit CardItem(home_detail::Card* card) : QAccessibleWidget(card, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = card()->powerBusy();
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        later(card(), [](home_detail::Card* c) { Q_EMIT c->openRequested(c->server()); });
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    home_detail::Card* card() const { return static_cast<home_detail::Card*>(widget()); }
};

using Words = std::function<QString(QWidget*)>;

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
            return set.isEmpty() ? _name(widget()) : set;
        }
        if (kind == QAccessible::Description && _description &&
            widget()->accessibleDescription().isEmpty())
            return _description(widget());
        return QAccessibleWidget::text(kind);
    }

private:
    Words _name;
    Words _description;
};

// The memory bar: a progress bar whose value is the share in use, in per cent.
class Bar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit Bar(home_detail::MemoryBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Memory in use");
        case QAccessible::Value:
            return QString::number(percent()) + QStringLiteral(" %");
        case QAccessible::Description:
            return bar()->warning() ? QStringLiteral("Close to the limit") : QString();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    home_detail::MemoryBar* bar() const { return static_cast<home_detail::MemoryBar*>(widget()); }
    int percent() const { return int(std::lround(std::clamp(bar()->fill(), 0.0, 1.0) * 100)); }
};

// The busy bar: a progress bar that only says that work goes on.
class Busy : public Text {
public:
    explicit Busy(QWidget* widget)
        : Text(widget, QAccessible::ProgressBar,
               [](QWidget*) { return QStringLiteral("Working"); }) {}

    QAccessible::State state() const override {
        QAccessible::State s = Text::state();
        s.busy = true;
        s.readOnly = true;
        return s;
    }
};

// The controls of this library by class name. Qt asks once per class of an object, most
// derived first, so a name listed here wins over the interface Qt has for its base.
QAccessibleInterface* factory(const QString& name, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || !w->metaObject()->className() || name != QLatin1String(w->metaObject()->className()))
        return nullptr;
    const auto is = [&name](const char* cls) { return name == QLatin1String(cls); };

    if (is("Pwr") || is("VantorBtn") || is("IconBtn") || is("LinkButton") ||
        is("home_detail::GroupEntry"))
        return new Button(w, QAccessible::PushButton);
    if (is("PillTab") || is("NavEntry"))
        return new Button(w, QAccessible::PageTab);
    if (is("TermsBox"))
        return new Button(w, QAccessible::CheckBox);
    if (is("home_detail::Card"))
        return new CardItem(static_cast<home_detail::Card*>(w));
    if (is("PillTabs"))
        return new QAccessibleWidget(w, QAccessible::PageTabList);
    if (is("home_detail::CardGrid"))
        return new Text(w, QAccessible::List, [](QWidget*) { return QStringLiteral("Servers"); });
    if (is("home_detail::GroupRail"))
        return new Text(w, QAccessible::List, [](QWidget*) { return QStringLiteral("Groups"); });
    if (is("StatusOrb"))
        return new Text(w, QAccessible::StatusBar,
                        [](QWidget* o) { return stateName(static_cast<StatusOrb*>(o)->state()); });
    if (is("home_detail::MemoryBar"))
        return new Bar(static_cast<home_detail::MemoryBar*>(w));
    if (is("BusyBar"))
        return new Busy(w);
    if (is("home_detail::Stat"))
        return new Text(w, QAccessible::StaticText, [](QWidget* o) {
            const auto* stat = static_cast<home_detail::Stat*>(o);
            return stat->label() + QStringLiteral(": ") + stat->value();
        });
    if (is("ElidedLabel"))
        return new Text(w, QAccessible::StaticText,
                        [](QWidget* o) { return static_cast<ElidedLabel*>(o)->text(); });
    if (is("IsolatedChip"))
        return new Text(w, QAccessible::StaticText,
                        [](QWidget*) { return QStringLiteral("Isolated"); });
    if (is("LogoImage"))
        return new Text(w, QAccessible::Graphic,
                        [](QWidget*) { return QStringLiteral("Vantor Hosting"); });
    if (is("EmberBackdrop"))
        return new QAccessibleWidget(w, QAccessible::Pane);
    if (is("TransferRow"))
        return new Text(
            w, QAccessible::ListItem, [](QWidget*) { return QString(); },
            [](QWidget* o) { return static_cast<TransferRow*>(o)->statusText(); });
    if (is("ConsoleOutput"))
        return consoleOutputAccessible(static_cast<ConsoleOutput*>(w));
    if (is("ConsoleView"))
        return new Text(w, QAccessible::Pane, [](QWidget*) { return QStringLiteral("Console"); });
    return nullptr;
}

} // namespace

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
