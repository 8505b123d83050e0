// The window by keyboard alone, against the simulator: Tab walks the sign-in page, the server
// list and a server's page top to bottom; every control it reaches shows a focus ring and tells
// assistive technology its name and role; Enter and Space act; Esc closes a dialog. The painted
// controls' accessible roles, names, values and states are checked on their own too.

#include "app_window.h"
#include "await.h"
#include "core/live_servers.h"
#include "panel_sim.h"
#include "screen.h"
#include "ui/app.h"
#include "ui/controls/busy_bar.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/isolated_chip.h"
#include "ui/controls/link_button.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/controls/vantor_btn.h"
#include "ui/pages/home/group_rail.h"
#include "ui/pages/home/memory_bar.h"
#include "ui/pages/home/server_card.h"
#include "ui/shell/pill_tabs.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using Page = VantorNativeAppState::Page;

namespace {

// Why a widget the keyboard reached fails; empty when it passes.
QString accessibleFault(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return QStringLiteral("no accessible interface");
    const QAccessible::Role role = iface->role();
    if (role == QAccessible::Client || role == QAccessible::NoRole || role == QAccessible::Pane)
        return QStringLiteral("no role of its own (%1)").arg(int(role));
    if (iface->text(QAccessible::Name).trimmed().isEmpty())
        return QStringLiteral("no accessible name");
    if (!iface->state().focusable)
        return QStringLiteral("not reported as focusable");
    return {};
}

QString label(QWidget* w) {
    if (!w)
        return QStringLiteral("(a control since deleted)");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()),
             iface ? iface->text(QAccessible::Name) : QString(), w->objectName());
}

// Where `w` is drawn in the window with every scroll area scrolled to its start, so that places
// taken while Tab scrolls the page compare.
QRect unscrolledPlace(QWidget* w, QWidget* window) {
    QPoint at;
    for (QWidget* cur = w; cur && cur != window; cur = cur->parentWidget()) {
        QWidget* parent = cur->parentWidget();
        auto* area = parent ? qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
        const bool scrolledContent = area && parent == area->viewport();
        if (!scrolledContent)
            at += cur->pos();
    }
    return {at, w->size()};
}

// One step of Tab, as seen by the walk.
struct Stop {
    QPointer<QWidget> widget; // the grid retires cards scrolled far away
    QRect place;              // in the window
    QString fault;
};

// Tabs from the focused control until the walk comes back to where it began, checking each
// control it reaches as it goes. A control that keeps the focus is a trap and ends the walk.
QList<Stop> walk(Window& w, const QString& shots = {}) {
    QList<Stop> stops;
    if (!w.focused())
        w.key(Qt::Key_Tab);
    QWidget* current = w.focused();
    QSet<QWidget*> seen;
    for (int i = 0; current && i < 400; ++i) {
        seen.insert(current);
        Stop stop{current, unscrolledPlace(current, w.app.get()), accessibleFault(current)};
        if (!current->isVisible())
            stop.fault = QStringLiteral("focused while hidden");
        const QImage withFocus = current->grab().toImage();
        if (i == 0 && !shots.isEmpty())
            screen_test::screenshot(w.app.get(), shots);
        w.key(Qt::Key_Tab);
        QWidget* next = w.focused();
        if (next == current) {
            stop.fault = QStringLiteral("Tab does not leave it");
            stops << stop;
            break;
        }
        // The ring: the control looks different with the focus than without it.
        if (stop.fault.isEmpty() && current->grab().toImage() == withFocus)
            stop.fault = QStringLiteral("no visible focus ring");
        stops << stop;
        current = next;
        if (seen.contains(current))
            break;
    }
    return stops;
}

// The faults of a walk, one line each, and Tab going back up within a column (reading order:
// down the page, or on to a column to the right). The walk is a round, so it may go back to the
// top once.
QStringList faults(const QList<Stop>& stops) {
    QStringList out;
    QStringList backwards;
    for (int i = 0; i < stops.size(); ++i) {
        const Stop& s = stops.at(i);
        if (!s.fault.isEmpty())
            out << label(s.widget) + QStringLiteral(": ") + s.fault;
        if (i == 0)
            continue;
        const QRect& before = stops.at(i - 1).place;
        const bool down = s.place.top() >= before.top() - 4;
        const bool right = s.place.left() >= before.right() - 4;
        if (!down && !right)
            backwards << label(s.widget) + QStringLiteral(" comes after ") +
                             label(stops.at(i - 1).widget) +
                             QStringLiteral(", above and to its left");
    }
    if (backwards.size() > 1)
        out << backwards;
    if (!out.isEmpty()) {
        QStringList walked;
        for (const Stop& s : stops)
            walked << label(s.widget);
        qInfo("Tab went through: %s", qPrintable(walked.join(QStringLiteral(" → "))));
    }
    return out;
}

template <typename T> QList<T*> reached(const QList<Stop>& stops) {
    QList<T*> out;
    for (const Stop& s : stops)
        if (auto* t = qobject_cast<T*>(s.widget))
            out << t;
    return out;
}

// Tabs until `pred` holds for the focused control; false when a whole round never met it.
template <typename Pred> bool tabTo(Window& w, Pred pred) {
    for (int i = 0; i < 400; ++i) {
        if (w.focused() && pred(w.focused()))
            return true;
        w.key(Qt::Key_Tab);
    }
    return false;
}

// The program's controls under class names of the test's own: what assistive technology learns
// of a control comes with its type, so these read as the controls they derive from.
class OwnOrb : public StatusOrb {
    Q_OBJECT
public:
    using StatusOrb::StatusOrb;
};
class OwnMemoryBar : public home_detail::MemoryBar {
    Q_OBJECT
public:
    using MemoryBar::MemoryBar;
};
class OwnLabel : public ElidedLabel {
    Q_OBJECT
public:
    using ElidedLabel::ElidedLabel;
};
class OwnBusyBar : public BusyBar {
    Q_OBJECT
public:
    using BusyBar::BusyBar;
};
class OwnIconBtn : public IconBtn {
    Q_OBJECT
public:
    using IconBtn::IconBtn;
};
class OwnGroupEntry : public home_detail::GroupEntry {
    Q_OBJECT
public:
    using GroupEntry::GroupEntry;
};

QWidget* ownControl(const QString& kind, QWidget* host) {
    if (kind == "StatusOrb")
        return new OwnOrb(QStringLiteral("restoring_backup"), host);
    if (kind == "MemoryBar") {
        auto* bar = new OwnMemoryBar(host);
        bar->setFill(0.42);
        return bar;
    }
    if (kind == "ElidedLabel")
        return new OwnLabel(QStringLiteral("A long name that is cut"), QFont(), Qt::white, host);
    if (kind == "BusyBar")
        return new OwnBusyBar(100, host);
    if (kind == "IconBtn")
        return new OwnIconBtn(QStringLiteral("delete"), Qt::red, QStringLiteral("Delete backup"),
                              host);
    if (kind == "GroupEntry")
        return new OwnGroupEntry(QStringLiteral("Friends"), 2, true, host);
    return nullptr;
}

home_detail::Card* offlineCard(const Window& w) {
    for (auto* card : w.app->findChildren<home_detail::Card*>()) {
        const sim::Server* s = w.sim->server(card->server().identifier());
        if (card->isVisible() && s && s->state == sim::PowerState::Offline)
            return card;
    }
    return nullptr;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() { screen_test::freshProfile(); }

    // Sign-in, the server list and a server's page, by keyboard only.
    void throughTheWindow() {
        Window w;
        QVERIFY(w.start());
        QTRY_COMPARE(w.state().page(), Page::login);

        const QList<Stop> signIn = walk(w, QStringLiteral("focus-sign-in-first"));
        QVERIFY2(faults(signIn).isEmpty(), qPrintable(faults(signIn).join(QLatin1Char('\n'))));
        const QList<QLineEdit*> fields = reached<QLineEdit>(signIn);
        QVERIFY2(fields.size() >= 2, "Tab reaches no user and password fields");
        QCOMPARE(fields.at(0)->objectName(), QStringLiteral("loginUser"));
        QCOMPARE(fields.at(1)->objectName(), QStringLiteral("loginPassword"));

        // Typed into the fields Tab reaches, sent with Enter on the focused button.
        QVERIFY(tabTo(w, [](QWidget* f) { return f->objectName() == "loginUser"; }));
        QTest::keyClicks(w.focused(), w.sim->demoUser());
        QVERIFY(tabTo(w, [](QWidget* f) { return f->objectName() == "loginPassword"; }));
        QTest::keyClicks(w.focused(), w.sim->demoPassword());
        QVERIFY(tabTo(w, [](QWidget* f) { return f->objectName() == "loginButton"; }));
        screen_test::screenshot(w.app.get(), QStringLiteral("focus-sign-in-button"));
        w.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(w.state().page(), Page::home, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(offlineCard(w), 20000);

        QVERIFY(tabTo(w, [](QWidget* f) { return qobject_cast<home_detail::Card*>(f); }));
        const QList<Stop> home = walk(w, QStringLiteral("focus-home-card"));
        QVERIFY2(faults(home).isEmpty(), qPrintable(faults(home).join(QLatin1Char('\n'))));
        QVERIFY2(!reached<home_detail::Card>(home).isEmpty(), "Tab reaches no server card");
        QVERIFY2(!reached<Pwr>(home).isEmpty(), "Tab reaches no power button");

        // Space on an offline server's Start starts it.
        home_detail::Card* card = offlineCard(w);
        QVERIFY(card);
        const QString id = card->server().identifier();
        auto* start = card->findChild<Pwr*>(QStringLiteral("powerStart"));
        QVERIFY(tabTo(w, [start](QWidget* f) { return f == start; }));
        screen_test::screenshot(w.app.get(), QStringLiteral("focus-home-power"));
        w.key(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(w.sim->server(id)->state != sim::PowerState::Offline, 20000);

        // Enter on the card opens the server.
        QVERIFY(tabTo(w, [card](QWidget* f) { return f == card; }));
        w.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(w.state().page(), Page::server, 20000);
        QTRY_VERIFY(w.focused());
        const QList<Stop> server = walk(w, QStringLiteral("focus-server-first"));
        QVERIFY2(faults(server).isEmpty(), qPrintable(faults(server).join(QLatin1Char('\n'))));
        // Every control of the console tab is a stop: its power buttons (those that apply to a
        // server just started; Start is not one), "Save output…", the output itself (to scroll
        // and copy by keyboard) and the command field.
        QStringList walked;
        for (const Stop& s : server)
            walked << (s.widget ? s.widget->objectName() : QString());
        QVERIFY(!w.app->findChild<Pwr*>(QStringLiteral("powerStart"))->isEnabled() ||
                walked.contains(QStringLiteral("powerStart")));
        for (const char* name : {"powerKill", "saveOutput", "consoleOutput", "commandField"})
            QVERIFY2(walked.contains(QLatin1String(name)),
                     qPrintable(QStringLiteral("Tab does not reach %1: %2")
                                    .arg(QLatin1String(name), walked.join(QStringLiteral(", ")))));
        QVERIFY(tabTo(w, [](QWidget* f) { return f->objectName() == "consoleOutput"; }));
        screen_test::screenshot(w.app.get(), QStringLiteral("focus-console-output"));

        // Space on a pill tab switches to it.
        QVERIFY(tabTo(w, [](QWidget* f) { return f->objectName() == "pill1"; }));
        screen_test::screenshot(w.app.get(), QStringLiteral("focus-server-tab"));
        QVERIFY(!w.focused()->property("selected").toBool());
        w.key(Qt::Key_Space);
        QTRY_VERIFY(
            w.app->findChild<QWidget*>(QStringLiteral("pill1"))->property("selected").toBool());
    }

    // Our buttons act on Space and on Enter, as Qt's push buttons do, and not when disabled.
    void buttonsActOnKeys_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("enabled");
        for (const char* kind :
             {"Pwr", "VantorBtn", "IconBtn", "LinkButton", "GroupEntry", "PillTab"}) {
            for (const auto& [keyName, key] :
                 {std::pair{"Space", Qt::Key_Space}, std::pair{"Return", Qt::Key_Return},
                  std::pair{"Enter", Qt::Key_Enter}}) {
                QTest::addRow("%s, %s", kind, keyName) << kind << int(key) << true;
            }
            QTest::addRow("%s, disabled", kind) << kind << int(Qt::Key_Return) << false;
        }
    }
    void buttonsActOnKeys() {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(bool, enabled);
        QWidget host;
        QAbstractButton* button = nullptr;
        if (kind == "Pwr")
            button = new Pwr(QStringLiteral("Start"), Qt::green, &host);
        else if (kind == "VantorBtn")
            button = new VantorBtn(QStringLiteral("Login"), false, &host);
        else if (kind == "IconBtn")
            button =
                new IconBtn(QStringLiteral("close"), Qt::white, QStringLiteral("Close"), &host);
        else if (kind == "LinkButton")
            button = new LinkButton(QStringLiteral("More"), Qt::white, &host);
        else if (kind == "GroupEntry")
            button = new home_detail::GroupEntry(QStringLiteral("Friends"), 2, false, &host);
        else if (kind == "PillTab") {
            auto* tabs =
                new PillTabs({QStringLiteral("Console"), QStringLiteral("Files")}, 0, &host);
            tabs->resize(300, 36);
            button = tabs->findChild<QAbstractButton*>(QStringLiteral("pill1"));
        }
        QVERIFY(button);
        button->setEnabled(enabled);
        host.resize(400, 100);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        if (enabled) {
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(button->hasFocus());
        }
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(clicked.count(), enabled ? 1 : 0);
    }

    // Esc closes a dialog opened from the keyboard and drops what it asked for.
    void escapeClosesADialog() {
        Window w;
        QVERIFY(w.start());
        QVERIFY(w.signIn());
        QVERIFY(tabTo(w, [](QWidget* f) { return f->objectName() == "railNewGroup"; }));
        w.key(Qt::Key_Return);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) ||
                    (dialog = w.app->findChild<QDialog*>()));
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY2(accessibleFault(dialog).isEmpty() ||
                     accessibleFault(dialog) == QStringLiteral("not reported as focusable"),
                 qPrintable(accessibleFault(dialog)));
        QTRY_VERIFY(QApplication::focusWidget() &&
                    dialog->isAncestorOf(QApplication::focusWidget()));
        screen_test::screenshot(dialog, QStringLiteral("focus-dialog"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(w.app->findChildren<home_detail::GroupEntry*>().isEmpty());
    }

    // What the painted controls tell assistive technology.
    void paintedControls() {
        QWidget host;
        auto* orb = new StatusOrb(QStringLiteral("restoring_backup"), &host);
        auto* bar = new home_detail::MemoryBar(&host);
        bar->setFill(0.42);
        auto* busy = new BusyBar(100, &host);
        auto* chip = new IsolatedChip(&host);
        auto* label =
            new ElidedLabel(QStringLiteral("A long name that is cut"), QFont(), Qt::white, &host);
        label->resize(20, 20);
        auto* tabs = new PillTabs({QStringLiteral("Console"), QStringLiteral("Files")}, 1, &host);
        auto* btn = new VantorBtn(QStringLiteral("Login"), true, &host);

        struct Expect {
            QWidget* widget;
            QAccessible::Role role;
            QString name;
        };
        const Expect expected[] = {
            {orb, QAccessible::StatusBar, QStringLiteral("Restoring backup")},
            {bar, QAccessible::ProgressBar, QStringLiteral("Memory in use")},
            {busy, QAccessible::ProgressBar, QStringLiteral("Working")},
            {chip, QAccessible::StaticText, QStringLiteral("Isolated")},
            {label, QAccessible::StaticText, QStringLiteral("A long name that is cut")},
            {tabs, QAccessible::PageTabList, QString()},
            {tabs->findChild<QWidget*>(QStringLiteral("pill1")), QAccessible::PageTab,
             QStringLiteral("Files")},
            {btn, QAccessible::PushButton, QStringLiteral("Working…")},
        };
        for (const Expect& e : expected) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(e.widget);
            QVERIFY(iface);
            QCOMPARE(iface->role(), e.role);
            QCOMPARE(iface->text(QAccessible::Name), e.name);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(bar)->valueInterface()->currentValue(),
                 QVariant(42));
        QVERIFY(QAccessible::queryAccessibleInterface(busy)->state().busy);
        QVERIFY(QAccessible::queryAccessibleInterface(btn)->state().busy);
        QVERIFY(QAccessible::queryAccessibleInterface(btn)->state().disabled);
        QVERIFY(QAccessible::queryAccessibleInterface(
                    tabs->findChild<QWidget*>(QStringLiteral("pill1")))
                    ->state()
                    .selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(
                     tabs->findChild<QWidget*>(QStringLiteral("pill0")))
                     ->state()
                     .selected);
        orb->setState(QStringLiteral("running"));
        QCOMPARE(QAccessible::queryAccessibleInterface(orb)->text(QAccessible::Name),
                 QStringLiteral("Running"));
    }

    // A control's role, name and actions hold for a class derived from it under another name.
    void controlsByType_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action"); // the first one offered, "" for none
        QTest::newRow("status orb")
            << "StatusOrb" << int(QAccessible::StatusBar) << "Restoring backup"
            << "";
        QTest::newRow("memory bar")
            << "MemoryBar" << int(QAccessible::ProgressBar) << "Memory in use"
            << "";
        QTest::newRow("elided label")
            << "ElidedLabel" << int(QAccessible::StaticText) << "A long name that is cut"
            << "";
        QTest::newRow("busy bar") << "BusyBar" << int(QAccessible::ProgressBar) << "Working"
                                  << "";
        QTest::newRow("icon button") << "IconBtn" << int(QAccessible::PushButton) << "Delete backup"
                                     << QAccessibleActionInterface::pressAction();
        QTest::newRow("group entry") << "GroupEntry" << int(QAccessible::PushButton) << "Friends"
                                     << QAccessibleActionInterface::pressAction();
    }
    void controlsByType() {
        QFETCH(QString, kind);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, action);
        QWidget host;
        QWidget* control = ownControl(kind, &host);
        QVERIFY(control);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QAccessibleActionInterface* actions = iface->actionInterface();
        const QStringList offered = actions ? actions->actionNames() : QStringList();
        QCOMPARE(offered.value(0), action);
        if (qobject_cast<home_detail::MemoryBar*>(control))
            QCOMPARE(iface->valueInterface()->currentValue(), QVariant(42));
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            actions->doAction(action);
            QTRY_COMPARE(clicked.count(), 1);
        }
    }

    // A card is a list item named after its server, its state and usage in the description;
    // its power buttons name the server, turn busy while a request runs, and pressing the card
    // through its accessible action opens it.
    void serverCard() {
        PanelSim sim;
        QVERIFY(sim.start());
        VantorApi api(sim.url());
        await(api.init());
        await(api.login(sim.demoUser(), sim.demoPassword()));
        const VantorServer server = VantorServer::fromJson(
            {{"attributes", {{"identifier", "a1b2c3d4"}, {"name", "Lobby"}, {"node", "eu-1"}}}});
        LiveServers live(api);
        home_detail::Card card(server, live, [] { return qint64(0); });
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&card);
        QCOMPARE(iface->role(), QAccessible::ListItem);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Lobby"));
        QVERIFY(!iface->text(QAccessible::Description).isEmpty());

        auto* start = card.findChild<Pwr*>(QStringLiteral("powerStart"));
        QAccessibleInterface* startIface = QAccessible::queryAccessibleInterface(start);
        QCOMPARE(startIface->role(), QAccessible::PushButton);
        QCOMPARE(startIface->text(QAccessible::Name), QStringLiteral("Start Lobby"));
        QVERIFY(!startIface->state().busy);
        sim.setDelay(400); // the answer comes after the button has been seen busy
        startIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(startIface->state().busy);
        QVERIFY(startIface->state().disabled);
        QVERIFY(iface->state().busy);
        // The panel has no such server: refused, and the buttons are free again.
        QTRY_VERIFY(!startIface->state().busy);
        bool asked = false;
        for (const SimRequest& r : sim.requests())
            asked |= r.method == "POST" && r.path.endsWith(QStringLiteral("/a1b2c3d4/power"));
        QVERIFY(asked);

        QSignalSpy open(&card, &home_detail::Card::openRequested);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(open.count(), 1);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
