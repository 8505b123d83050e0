// Names from the panel that try to act on the screen: each holds a right-to-left override, a line
// break and C0 and C1 controls. The simulator holds them as a panel would (a server, its node, a
// folder and a file, a database, a backup, a variable, a .env file, an allocation's alias, an API
// key and the account itself), and every screen that shows them is walked widget by widget:
// label and button texts, tooltips, window titles, accessible names, descriptions and values,
// and the accessible children of painted controls and lists. None of those characters may reach
// any of them raw, and each name must be there, escaped, where the screen shows it.

#include "recorded_notices.h"
#include "screen.h"
#include "signed_in.h"

#include "core/server_watch.h"
#include "core/text.h"
#include "ui/controls/row_list.h"
#include "ui/controls/transfer_row.h"
#include "ui/dialogs/file_choice.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/account_page.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/server_card.h"
#include "ui/pages/server/backups_tab.h"
#include "ui/pages/server/console_output.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/databases_tab.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/files_tab.h"
#include "ui/pages/server/network_tab.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/server/vars_tab.h"
#include "ui/shell/panel_shell.h"
#include "ui/shell/tray.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUuid>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

// `word`, then what a hostile name carries: an override that would turn "gpj.exe" around, a line
// break, a bell, an escape, and the C1 controls NEL and CSI.
QString hostile(const QString& word) {
    return word + QChar(0x202E) + QStringLiteral("gpj") + QLatin1Char('\n') +
           QStringLiteral("exe") + QChar(0x07) + QChar(0x1B) + QStringLiteral("[2J") + QChar(0x85) +
           QChar(0x9B) + QStringLiteral("end");
}

// How the start of a hostile name reads once escaped: enough to find it on the screen.
QString shownStart(const QString& word) {
    return word + QStringLiteral("\\u202Egpj");
}

// A raw character of a hostile name. The program's own texts break lines too, so a line break
// counts only right after the letters that precede it in every hostile name.
bool raw(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() == 0x202E || c.unicode() == 0x07 || c.unicode() == 0x1B ||
            c.unicode() == 0x85 || c.unicode() == 0x9B)
            return true;
    return text.contains(QStringLiteral("gpj\n"));
}

// Editors hold what the user edits (a field's value, a file, the console's own output), which is
// not a name shown: their value is left out, their names and tooltips are not.
bool editsText(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) ||
           qobject_cast<const QTextEdit*>(o) || qobject_cast<const ConsoleOutput*>(o);
}

// Every text a person or a screen reader meets under `root`, each with where it stands.
class Walk {
public:
    explicit Walk(QWidget* root) {
        visitWidget(root);
        for (QWidget* w : root->findChildren<QWidget*>())
            visitWidget(w);
    }
    // "where: text" for each raw one, the text escaped so that the report itself cannot act on
    // the terminal it is printed to.
    QStringList leaks() const {
        QStringList out;
        for (const auto& [where, text] : _texts)
            if (raw(text))
                out << where + QStringLiteral(": ") + outsideLine(text);
        return out;
    }
    bool shows(const QString& part) const {
        for (const auto& [where, text] : _texts)
            if (text.contains(part))
                return true;
        return false;
    }

private:
    void add(const QString& where, const QString& text) {
        if (!text.isEmpty())
            _texts.emplace_back(where, text);
    }
    static QString name(const QObject* o) {
        return QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('#') +
               o->objectName();
    }
    void visitWidget(QWidget* w) {
        const QString where = name(w);
        if (auto* label = qobject_cast<QLabel*>(w))
            add(where + QStringLiteral(" text"), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(where + QStringLiteral(" text"), button->text());
        add(where + QStringLiteral(" toolTip"), w->toolTip());
        add(where + QStringLiteral(" windowTitle"), w->windowTitle());
        add(where + QStringLiteral(" accessibleName"), w->accessibleName());
        add(where + QStringLiteral(" accessibleDescription"), w->accessibleDescription());
        const QVariant shown = w->property("shownText");
        if (shown.isValid())
            add(where + QStringLiteral(" shownText"), shown.toString());
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            visitModel(view->model(), where);
        visitInterface(QAccessible::queryAccessibleInterface(w), where, editsText(w), 0);
    }
    // What a list hands its painter, its tooltips and its accessible items, row by row.
    void visitModel(const QAbstractItemModel* model, const QString& where) {
        if (!model)
            return;
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const QString at = where + QStringLiteral(" row ") + QString::number(row);
                for (const int role :
                     {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                      int(Qt::AccessibleDescriptionRole)})
                    add(at + QStringLiteral(" role ") + QString::number(role),
                        index.data(role).toString());
            }
    }
    void visitInterface(QAccessibleInterface* iface, const QString& where, bool editor, int depth) {
        if (!iface || !iface->isValid() || _seen.contains(iface))
            return;
        _seen.insert(iface);
        if (QAccessibleTableInterface* table = iface->tableInterface()) {
            // With no screen reader listening, Qt tells a list's accessible items nothing of the
            // list's changes; tell them as a listening reader's would be, so they read afresh.
            QAccessibleTableModelChangeEvent reset(iface,
                                                   QAccessibleTableModelChangeEvent::ModelReset);
            table->modelChange(&reset);
        }
        add(where + QStringLiteral(" a11y name"), iface->text(QAccessible::Name));
        add(where + QStringLiteral(" a11y description"), iface->text(QAccessible::Description));
        if (editor)
            return;
        add(where + QStringLiteral(" a11y value"), iface->text(QAccessible::Value));
        // Children that are widgets have their own visit; the others (list items, painted
        // parts) are only reachable here.
        if (depth > 3)
            return;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (!child || (child->object() && child->object()->isWidgetType()))
                continue;
            visitInterface(child, where + QStringLiteral(" child ") + QString::number(i), false,
                           depth + 1);
        }
    }

    std::vector<std::pair<QString, QString>> _texts;
    QSet<QAccessibleInterface*> _seen;
};

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedIn> panel;
    VantorServer server; // the one whose every name is hostile
    QString uuid, identifier;
    QTemporaryDir downloads;

    // Walks `root`: nothing raw, and each of `words` shown escaped. The caller returns when
    // QTest::currentTestFailed().
    static void check(QWidget* root, const QStringList& words) {
        const Walk walk(root);
        const QStringList leaks = walk.leaks();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QStringLiteral("\n  "))));
        for (const QString& word : words)
            QVERIFY2(walk.shows(shownStart(word)), qPrintable(word + QStringLiteral(" not shown")));
    }

    std::unique_ptr<PanelShell> frame(QWidget* page, const char* current) {
        auto shell = std::make_unique<PanelShell>(outside(panel->api->email()),
                                                  QStringLiteral("panel.vantorhosting.com"),
                                                  QString::fromLatin1(current), page);
        shell->resize(1280, 800);
        shell->show();
        return shell;
    }

    ServerPage* openTab(PanelShell& shell, int tab) {
        auto* page = qobject_cast<ServerPage*>(shell.child());
        page->selectTab(tab);
        return page;
    }

    // What the panel holds: everything a user, an egg or an administrator may name, on one running
    // server and on the account.
    void plant() {
        sim::PanelState& state = panel->sim->state();
        sim::Server* s = nullptr;
        for (const auto& candidate : state.servers())
            if (candidate->ownerId == state.demoAccount()->id &&
                candidate->state == sim::PowerState::Running) {
                s = candidate.get();
                break;
            }
        QVERIFY(s);
        uuid = s->uuid;
        identifier = s->identifier;
        s->name = hostile(QStringLiteral("server"));

        sim::NodeInfo node = state.node(s->node);
        node.name = hostile(QStringLiteral("node"));
        node.fqdn = hostile(QStringLiteral("sftp"));
        node.dbHost = hostile(QStringLiteral("dbhost"));
        state.addNode(node);
        s->node = node.name;

        const QDateTime now = state.now();
        QCOMPARE(s->files.makeDir(QStringLiteral("/"), hostile(QStringLiteral("folder")), now),
                 sim::FsError::None);
        QCOMPARE(s->files.write(QLatin1Char('/') + hostile(QStringLiteral("folder")) +
                                    QLatin1Char('/') + hostile(QStringLiteral("file")),
                                QByteArrayLiteral("motd=hello\n"), now),
                 sim::FsError::None);
        // A .env line ends at its break, so its key and value hold the rest.
        const QString envKey = hostile(QStringLiteral("envkey")).remove(QLatin1Char('\n'));
        const QString envValue = hostile(QStringLiteral("envvalue")).remove(QLatin1Char('\n'));
        QCOMPARE(s->files.write(QStringLiteral("/.env"),
                                (envKey + u'=' + envValue + u'\n').toUtf8(), now),
                 sim::FsError::None);

        sim::Database db;
        db.id = QStringLiteral("hst0db01");
        db.name = hostile(QStringLiteral("dbname"));
        db.username = hostile(QStringLiteral("dbuser"));
        db.password = QStringLiteral("s3cret-Pa55");
        db.remote = hostile(QStringLiteral("dbremote"));
        s->databases.push_back(db);

        sim::Backup backup;
        backup.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        backup.name = hostile(QStringLiteral("backup"));
        backup.checksum = sim::backupChecksum(backup.uuid);
        backup.bytes = 4096;
        backup.created = now;
        backup.completed = now;
        backup.snapshot = s->files.snapshot();
        s->backups.push_back(backup);

        // An egg's variable: its key keeps the panel's rule (letters, digits, "_"); its name,
        // description and value are free text.
        sim::Variable variable;
        variable.def.name = hostile(QStringLiteral("varname"));
        variable.def.description = hostile(QStringLiteral("vardesc"));
        variable.def.env = QStringLiteral("HOSTILE_TEXT");
        variable.def.defaultValue = hostile(QStringLiteral("varvalue"));
        variable.def.rules = QStringLiteral("nullable|string");
        s->variables.push_back(variable);

        sim::Allocation allocation;
        allocation.id = state.ids().allocations.take();
        allocation.ip = QStringLiteral("203.0.113.77");
        allocation.port = 27015;
        allocation.notes = hostile(QStringLiteral("notes"));
        allocation.alias = hostile(QStringLiteral("alias"));
        s->allocations.push_back(allocation);

        sim::Account& account = *state.demoAccount();
        panel->sim->addApiKey(account.username, hostile(QStringLiteral("apikey")));
        account.firstName = hostile(QStringLiteral("first"));
        account.lastName = hostile(QStringLiteral("last"));
        account.username = hostile(QStringLiteral("username"));
        account.email = hostile(QStringLiteral("mail")) + QStringLiteral("@example.test");
    }

private Q_SLOTS:
    void initTestCase() {
        screen_test::setUp();
        QVERIFY(downloads.isValid());
        panel = std::make_unique<SignedIn>();
        QVERIFY(panel->start());
        plant();
        // The account as the panel now gives it, the way a kept session is taken up at start.
        QVERIFY(await(panel->api->restore()));
        panel->servers = await(panel->api->servers());
        for (const VantorServer& s : panel->servers)
            if (s.identifier() == identifier)
                server = s;
        QCOMPARE(server.name(), hostile(QStringLiteral("server")));
    }
    void cleanupTestCase() {
        file_choice_test::setHandler({});
        dialog_test::setHandler({});
        panel.reset();
    }

    void home() {
        auto* page = new HomePage(*panel->live, QString());
        auto shell = frame(page, "servers");
        page->setServers({server});
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        QTRY_COMPARE(page->grid()->cards().size(), std::size_t(1));
        QTRY_VERIFY(page->grid()->cards().front()->state().usage.has_value());
        QTest::qWait(50);
        screen_test::screenshot(shell.get(), QStringLiteral("outside_text_home"));
        check(shell.get(), {"server", "node", "mail"});
    }

    void console() {
        auto shell = frame(new ServerPage(server, *panel->live), "servers");
        auto* page = openTab(*shell, 0);
        auto* tab = qobject_cast<ConsoleTab*>(page->content());
        QVERIFY(tab);
        QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
        panel->sim->state().notify(uuid, QStringLiteral("daemon error"),
                                   {hostile(QStringLiteral("notice"))});
        QTRY_VERIFY(!tab->errorText().isEmpty());
        QTest::qWait(50);
        screen_test::screenshot(shell.get(), QStringLiteral("outside_text_console"));
        check(shell.get(), {"server", "notice", "mail"});
        if (QTest::currentTestFailed())
            return;

        // The socket goes; the next one is refused with the panel's words as the reason.
        const Json error{{"errors",
                          {{{"code", "DisplayException"},
                            {"status", "409"},
                            {"detail", hostile(QStringLiteral("reason")).toStdString()}}}}};
        panel->sim->failRoute("GET", QStringLiteral("^/api/client/servers/[^/]+/websocket$"), 409,
                              QByteArray::fromStdString(error.dump()));
        panel->sim->dropSockets();
        QTRY_VERIFY_WITH_TIMEOUT(tab->statusText().contains(QStringLiteral("reason")), 15'000);
        panel->sim->clearFaults();
        check(shell.get(), {"reason"});
    }

    void files() {
        auto shell = frame(new ServerPage(server, *panel->live), "servers");
        auto* page = openTab(*shell, 1);
        auto* tab = qobject_cast<FilesTab*>(page->content());
        QVERIFY(tab);
        const auto rowOf = [tab](const QString& name) {
            for (int row = 0; row < tab->model()->rowCount(); ++row)
                if (tab->model()->entry(row)->name() == name)
                    return row;
            return -1;
        };
        QTRY_VERIFY(rowOf(hostile(QStringLiteral("folder"))) >= 0);
        check(shell.get(), {"folder"});
        if (QTest::currentTestFailed())
            return;

        tab->openRow(rowOf(hostile(QStringLiteral("folder"))));
        QTRY_VERIFY(rowOf(hostile(QStringLiteral("file"))) >= 0);
        // Saved under a name of its own as hostile as the panel's.
        const QString target = downloads.filePath(hostile(QStringLiteral("saved")));
        file_choice_test::setHandler(
            [target](bool, const QString&) { return QStringList{target}; });
        tab->downloadRow(rowOf(hostile(QStringLiteral("file"))));
        QTRY_COMPARE(tab->transferRows().size(), qsizetype(1));
        check(shell.get(), {"folder", "file", "saved"});
        if (QTest::currentTestFailed())
            return;

        tab->openRow(rowOf(hostile(QStringLiteral("file"))));
        QTRY_VERIFY(tab->state().editing());
        QTest::qWait(50);
        screen_test::screenshot(shell.get(), QStringLiteral("outside_text_file"));
        check(shell.get(), {"file", "saved"});
    }

    void tabs_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("list"); // object name of a list that must fill first, or ""
        QTest::addColumn<QStringList>("words");
        QTest::newRow("variables")
            << 2 << "" << QStringList{"varname", "vardesc", "envkey", "envvalue"};
        QTest::newRow("backups") << 3 << "backupList" << QStringList{"backup"};
        QTest::newRow("databases")
            << 4 << "databaseList" << QStringList{"dbname", "dbuser", "dbhost"};
        // Notes are edited in place: their field holds them as they are, as a variable's does.
        QTest::newRow("network") << 5 << "allocationList" << QStringList{"alias"};
        QTest::newRow("settings") << 6 << "" << QStringList{"sftp"};
    }
    void tabs() {
        QFETCH(int, tab);
        QFETCH(QString, list);
        QFETCH(QStringList, words);
        auto shell = frame(new ServerPage(server, *panel->live), "servers");
        auto* page = openTab(*shell, tab);
        if (!list.isEmpty()) {
            auto* rows = page->content()->findChild<RowList*>(list);
            QVERIFY(rows);
            QTRY_VERIFY(!rows->rows().isEmpty());
        }
        // The last of the words is the last part to come in, escaped or (a fault) raw.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Walk walk(shell.get());
                return walk.shows(shownStart(words.last())) || !walk.leaks().isEmpty();
            }(),
            10'000);
        if (tab == 3)
            screen_test::screenshot(shell.get(), QStringLiteral("outside_text_backups"));
        check(shell.get(), words << QStringLiteral("server"));
    }

    // The questions before deleting name what goes.
    void questions_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("bin");
        QTest::addColumn<QString>("word");
        QTest::newRow("backup") << 3 << "backupList"
                                << "backupDelete"
                                << "backup";
        QTest::newRow("database") << 4 << "databaseList"
                                  << "databaseDelete"
                                  << "dbname";
    }
    void questions() {
        QFETCH(int, tab);
        QFETCH(QString, list);
        QFETCH(QString, bin);
        QFETCH(QString, word);
        auto shell = frame(new ServerPage(server, *panel->live), "servers");
        auto* page = openTab(*shell, tab);
        auto* rows = page->content()->findChild<RowList*>(list);
        QVERIFY(rows);
        QAbstractButton* button = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget* row : rows->rows())
                if (static_cast<ListRow*>(row)->title().startsWith(shownStart(word)))
                    button = row->findChild<QAbstractButton*>(bin);
            return button != nullptr;
        }());
        bool asked = false;
        dialog_test::setHandler([&](VantorDialog& d) {
            asked = true;
            check(&d, {word});
            d.reject();
        });
        button->click();
        QTRY_VERIFY(asked);
        dialog_test::setHandler({});
    }

    void account() {
        auto* page = new AccountPage(*panel->api);
        auto shell = frame(page, "account");
        QTRY_VERIFY(!page->keyRows().isEmpty());
        QTRY_VERIFY([&] {
            const Walk walk(shell.get());
            return walk.shows(shownStart(QStringLiteral("apikey"))) || !walk.leaks().isEmpty();
        }());
        QTest::qWait(50);
        screen_test::screenshot(shell.get(), QStringLiteral("outside_text_account"));
        check(shell.get(), {"first", "last", "username", "mail", "apikey"});
    }

    // A watched server that stops: the desktop's notification names it escaped.
    void notification() {
        ServerWatch watch(*panel->live);
        ServerWatch::Timing timing;
        timing.pollMs = 3'600'000;
        watch.setTiming(timing);
        watch.setSessionLimit(0);
        watch.setServers({server});
        watch.setWatched({server.identifier()});
        QWidget window;
        AppTray tray(&window, watch, [] { return true; });
        NoticeList list;
        std::vector<std::unique_ptr<NoticeDelivery>> ways;
        auto* desktop = new RecordedNotices;
        ways.emplace_back(desktop);
        Notices notices(watch, list, std::move(ways));
        watch.observeState(server.identifier(), QStringLiteral("running"));
        watch.observeState(server.identifier(), QStringLiteral("offline"));
        QCOMPARE(desktop->offered.size(), 1);
        const QStringList shown{desktop->offered[0].title, desktop->offered[0].text};
        QVERIFY2(!raw(shown.join(u' ')), qPrintable(shown.join(u' ')));
        QVERIFY(shown.first().startsWith(shownStart(QStringLiteral("server"))));
        QVERIFY(!raw(tray.toolTip()));
        // The bell's list holds the same words.
        QCOMPARE(list.notices().front().title, shown.first());
    }
};

QTEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
