// What a screen reader finds on each screen of the signed-in window, against the simulator: every
// button and every list item it can see has a name, every button an action it can press, and the
// rows of the lists that open or copy on a click can be pressed too. The files listing's rows
// are read and pressed through their interfaces: a folder opens, a text file opens in the editor.
// A folder of 100,000 entries makes interfaces only for the rows asked about, and drops them when
// the rows change.

#include "app_window.h"
#include "screen.h"

#include "ui/controls/icon_btn.h"
#include "ui/controls/row_list.h"
#include "ui/pages/home/server_card.h"
#include "ui/pages/server/code_editor.h"
#include "ui/pages/server/file_editor.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/files_tab.h"
#include "ui/pages/server/server_page.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using Page = VantorNativeAppState::Page;

namespace {

// The account's first server: it has files, backups, databases and allocations in the seed.
constexpr char kServer[] = "4680d0e6";

bool isButton(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonMenu:
        return true;
    default:
        return false;
    }
}

QStringList actionsOf(QAccessibleInterface* iface) {
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

QString describe(QAccessibleInterface* iface) {
    const QObject* object = iface->object();
    return QStringLiteral("role %1 \"%2\" (%3)")
        .arg(int(iface->role()))
        .arg(iface->text(QAccessible::Name),
             object ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') +
                          object->objectName()
                    : QStringLiteral("row"));
}

// What the walk met and what it found wrong.
struct Reading {
    int buttons = 0;
    int items = 0;
    QStringList faults;
};

// Goes through everything a reader can see below `iface`, as a reader does: child by child.
void read(QAccessibleInterface* iface, bool itemsPress, Reading& out, int depth = 0) {
    if (iface == nullptr || depth > 60 || iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name).trimmed();
    const QStringList actions = actionsOf(iface);
    if (isButton(role)) {
        ++out.buttons;
        if (name.isEmpty())
            out.faults << describe(iface) + QStringLiteral(": a button without a name");
        if (!actions.contains(QAccessibleActionInterface::pressAction()) &&
            !actions.contains(QAccessibleActionInterface::toggleAction()))
            out.faults << describe(iface) + QStringLiteral(": a button that cannot be pressed");
    } else if (role == QAccessible::ListItem) {
        ++out.items;
        if (name.isEmpty())
            out.faults << describe(iface) + QStringLiteral(": a list item without a name");
        if (itemsPress && !actions.contains(QAccessibleActionInterface::pressAction()))
            out.faults << describe(iface) + QStringLiteral(": a row that cannot be pressed");
    }
    for (int i = 0; i < iface->childCount(); ++i)
        read(iface->child(i), itemsPress, out, depth + 1);
}

int itemsBelow(QWidget* widget) {
    Reading reading;
    read(QAccessible::queryAccessibleInterface(widget), false, reading);
    return reading.items;
}

QAccessibleInterface* rowNamed(FilesView* view, const QString& name) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    for (int i = 0; list && i < list->childCount(); ++i)
        if (QAccessibleInterface* row = list->child(i); row->text(QAccessible::Name) == name)
            return row;
    return nullptr;
}

} // namespace

class TestReader : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> w;

    ServerPage* serverPage() const { return w->app->findChild<ServerPage*>(); }

    // The workspace of the seeded server on tab `tab`, its content built.
    bool showTab(int tab) {
        if (w->state().page() != Page::server) {
            for (const VantorServer& s : w->state().servers())
                if (s.identifier() == QLatin1String(kServer))
                    w->state().openServer(s);
            if (!QTest::qWaitFor([this] { return serverPage() != nullptr; }, 20000))
                return false;
        }
        serverPage()->selectTab(tab);
        return QTest::qWaitFor(
            [this, tab] { return serverPage()->tab() == tab && serverPage()->content(); });
    }

    FilesTab* filesTab() const {
        return serverPage() ? qobject_cast<FilesTab*>(serverPage()->content()) : nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        screen_test::setUp();
        screen_test::freshProfile();
        w = std::make_unique<Window>();
        QVERIFY(w->start());
        QVERIFY(w->signIn());
    }
    void cleanupTestCase() { w.reset(); }

    void screens_data() {
        QTest::addColumn<int>("tab"); // of the server's workspace; -1 the server list, -2 account
        QTest::addColumn<QString>("list"); // object name of what holds the list items
        QTest::addColumn<int>("items");    // list items it shows at least
        QTest::addColumn<bool>("itemsPress");
        QTest::newRow("servers") << -1 << "homePage" << 3 << true;
        QTest::newRow("console") << 0 << "" << 0 << false;
        QTest::newRow("files") << 1 << "filesList" << 3 << true;
        QTest::newRow("variables") << 2 << "" << 0 << false;
        QTest::newRow("backups") << 3 << "backupList" << 2 << false;
        // The rows' own buttons copy; the rows do nothing when pressed.
        QTest::newRow("databases") << 4 << "databaseList" << 2 << false;
        QTest::newRow("network") << 5 << "allocationList" << 3 << false;
        QTest::newRow("settings") << 6 << "" << 0 << false;
        QTest::newRow("account") << -2 << "accountPage" << 2 << false;
    }
    void screens() {
        QFETCH(int, tab);
        QFETCH(QString, list);
        QFETCH(int, items);
        QFETCH(bool, itemsPress);
        if (tab == -1) {
            w->state().backToList();
            QTRY_COMPARE_WITH_TIMEOUT(w->state().page(), Page::home, 20000);
        } else if (tab == -2) {
            w->state().toAccount();
            QTRY_COMPARE_WITH_TIMEOUT(w->state().page(), Page::account, 20000);
        } else {
            QVERIFY(showTab(tab));
        }
        if (!list.isEmpty()) {
            QWidget* shown = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((shown = w->app->findChild<QWidget*>(list)), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(itemsBelow(shown) >= items, 20000);
        }
        screen_test::screenshot(w->app.get(), QStringLiteral("reader_") +
                                                  QString::fromLatin1(QTest::currentDataTag()));

        Reading reading;
        read(QAccessible::queryAccessibleInterface(w->app.get()), itemsPress, reading);
        QVERIFY2(reading.faults.isEmpty(), qPrintable(reading.faults.join(QLatin1Char('\n'))));
        QVERIFY2(reading.items >= items, qPrintable(QString::number(reading.items)));
        QVERIFY(reading.buttons > 0);
    }

    // A file row pressed through its interface opens as Enter opens it: a folder lists, a text
    // file opens in the editor.
    void filesRowsOpen() {
        QVERIFY(showTab(1));
        FilesTab* files = filesTab();
        QVERIFY(files);
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed(files->view(), QStringLiteral("plugins")), 20000);

        QAccessibleInterface* folder = rowNamed(files->view(), QStringLiteral("plugins"));
        QCOMPARE(folder->role(), QAccessible::ListItem);
        QCOMPARE(folder->text(QAccessible::Description), QStringLiteral("Folder"));
        QSignalSpy opened(files->view(), &FilesView::openRequested);
        folder->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(opened.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(files->state().dir(), QStringLiteral("/plugins"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            rowNamed(files->view(), QStringLiteral("my plugin notes.txt")) != nullptr, 20000);

        files->goUp();
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed(files->view(), QStringLiteral("eula.txt")), 20000);
        QAccessibleInterface* text = rowNamed(files->view(), QStringLiteral("eula.txt"));
        QVERIFY(text->text(QAccessible::Description).endsWith(QStringLiteral(" B")));
        text->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY_WITH_TIMEOUT(files->fileEditor()->isVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(files->editor()->toPlainText().contains(QLatin1String("eula=")),
                                 20000);
        screen_test::screenshot(w->app.get(), QStringLiteral("reader_file_opened"));
    }

    // A row of the workspace's lists reads as its title and detail; it offers "press" only when a
    // click on it does something, and its buttons stay its children with their own actions.
    void listRows_data() {
        QTest::addColumn<bool>("tappable");
        QTest::newRow("takes clicks") << true;
        QTest::newRow("does not") << false;
    }
    void listRows() {
        QFETCH(bool, tappable);
        ListRow row(outside(QStringLiteral("s101_luckperms")),
                    QStringLiteral("u101@10.10.0.5:3306"), Qt::gray);
        row.setTappable(tappable);
        row.setToolTip(QStringLiteral("Copy the connection"));
        auto* bin =
            new IconBtn(QStringLiteral("delete"), Qt::red, QStringLiteral("Delete database"), &row);
        row.addTrailing(bin);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));

        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(&row);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("s101_luckperms"));
        QCOMPARE(item->text(QAccessible::Description), QStringLiteral("u101@10.10.0.5:3306"));
        QCOMPARE(actionsOf(item).contains(QAccessibleActionInterface::pressAction()), tappable);
        if (tappable)
            QCOMPARE(item->actionInterface()->localizedActionDescription(
                         QAccessibleActionInterface::pressAction()),
                     QStringLiteral("Copy the connection"));
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(bin);
        QAccessibleInterface* above = button->parent();
        while (above && above != item)
            above = above->parent();
        QCOMPARE(above, item);

        QSignalSpy tapped(&row, &GlassCard::tapped);
        QSignalSpy clicked(bin, &QAbstractButton::clicked);
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(clicked.count(), 1);
        QCOMPARE(tapped.count(), tappable ? 1 : 0);
    }

    // Rows of a listing read and pressed through the view's interface, by row, on a folder too
    // large to make an interface per row; none outlives a change of the rows.
    void filesRowsOnDemand() {
        std::vector<VantorFile> entries;
        entries.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            entries.push_back(VantorFile::fromJson(
                {{"attributes",
                  {{"name", QStringLiteral("f%1").arg(i, 6, 10, QLatin1Char('0')).toStdString()},
                   {"is_file", i % 2 == 0},
                   {"size", i}}}}));
        FilesModel model;
        model.setEntries(&entries);
        FilesView view;
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 100000);
        QAccessibleInterface* last = list->child(99999);
        QVERIFY(last);
        QCOMPARE(last->text(QAccessible::Name), QStringLiteral("f099999"));
        QCOMPARE(last->text(QAccessible::Description), QStringLiteral("Folder"));
        QCOMPARE(list->indexOfChild(last), 99999);
        QCOMPARE(last->parent(), list);
        QVERIFY(last->state().offscreen);
        QCOMPARE(list->child(99999), last); // kept while the rows stay
        QCOMPARE(list->child(4)->text(QAccessible::Description), QStringLiteral("4 B"));
        QVERIFY(!list->child(4)->state().offscreen);
        QCOMPARE(
            list->childAt(list->child(1)->rect().center().x(), list->child(1)->rect().center().y()),
            list->child(1));

        QSignalSpy opened(&view, &FilesView::openRequested);
        QSignalSpy deleted(&view, &FilesView::deleteRequested);
        list->child(7)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        list->child(8)->actionInterface()->doAction(QStringLiteral("Delete"));
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toInt(), 7);
        QTRY_COMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).value<QList<int>>(), QList<int>{8});

        // While another folder loads the rows do nothing.
        view.setRowsUsable(false);
        list->child(7)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
        QCOMPARE(opened.count(), 1);
        QVERIFY(list->child(7)->state().disabled);
        view.setRowsUsable(true);

        // A press that a change of rows overtakes opens nothing.
        list->child(7)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        const QAccessible::Id lastId = QAccessible::uniqueId(last);
        entries.resize(3);
        model.setEntries(&entries);
        QCoreApplication::processEvents();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(QAccessible::accessibleInterface(lastId), nullptr);
        QCOMPARE(list->childCount(), 3);
        QCOMPARE(list->child(3), nullptr);
        QCOMPARE(list->child(2)->text(QAccessible::Name), QStringLiteral("f000002"));
    }
};

QTEST_MAIN(TestReader)
#include "tst_reader.moc"
