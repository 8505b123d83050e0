// The Files tab against a fake panel: the path rules and the order of a listing, what the header,
// the rows and the error line show, and each action as it goes over the wire, with the questions
// asked before work is lost and the failures reported.

#include "core/live_servers.h"
#include "files_fixture.h"
#include "held_node.h"
#include "screen.h"
#include "signed_in.h"

#include "core/text_file.h"
#include "core/transfer_list.h"
#include "ui/app.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/transfer_row.h"
#include "ui/dialogs/file_choice.h"
#include "ui/pages/server/code_editor.h"
#include "ui/pages/server/file_editor.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/files_tab.h"
#include "ui/pages/server/server_page.h"
#include "ui/shell/pill_tabs.h"
#include "view_state/files_state.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

using Json = nlohmann::ordered_json;
// Lets a QVariant hold a Json value, which QTest::addColumn and QFETCH need for the "listing"
// column of order_data().
Q_DECLARE_METATYPE(Json)

namespace {

// Reads the display text of column 0 from the model, top to bottom, so the order compared is the
// one the view is given, whether or not a row is scrolled into sight.
QStringList shownNames(const FilesTab& tab) {
    QStringList names;
    for (int row = 0; row < tab.model()->rowCount(); ++row)
        names.append(tab.model()->index(row, 0).data().toString());
    return names;
}

// isVisibleTo() asks whether the label would show if the tab did, so the answer doesn't depend on
// the window being on screen. A label that doesn't exist reads as "<hidden>" too, so a misspelt
// name passes a test for hidden.
QString labelText(QWidget& tab, const char* name) {
    auto* label = tab.findChild<QLabel*>(QLatin1String(name));
    return label && label->isVisibleTo(&tab) ? label->text() : QStringLiteral("<hidden>");
}

// False for a widget that is hidden and for one that doesn't exist. A negative check alone can't
// tell the two apart, which is why header() also looks for "filesUp" once it should be there.
bool visible(QWidget& tab, const char* name) {
    auto* w = tab.findChild<QWidget*>(QLatin1String(name));
    return w && w->isVisibleTo(&tab);
}

} // namespace

// Most tests follow one path: set what the fake panel serves, open a tab, queue the answers to the
// coming dialogs, act, wait, then compare the widgets with the requests the panel recorded. The
// panel, the client, the transfer list and the dialog script are made anew by init() for each test
// and data row. The tests that move files or run the whole application bring their own simulator
// and leave the fake panel idle.
class TestFilesTab : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesPanel> panel;
    std::unique_ptr<VantorApi> api;
    // The tabs take this list and the client by reference, so a test's tab, being a local, is gone
    // before cleanup() deletes them.
    std::unique_ptr<TransferList> transferList;
    DialogScript dialogs;

    // A tab on the fake panel, shown, with its first listing taken in.
    std::unique_ptr<FilesTab> openTab() {
        // The tab asks for its first listing by itself, so whatever the panel should serve for "/"
        // has to be in place before openTab() is called.
        auto tab = std::make_unique<FilesTab>(testServer(), *api, *transferList);
        tab->resize(800, 560);
        tab->show();
        // The answer can arrive only while the event loop runs, which happens inside wait(), so a
        // spy made after show() is still early enough.
        QSignalSpy settled(tab.get(), &FilesTab::settled);
        // QVERIFY returns without a value and can't be used in a function that returns one. A
        // timeout therefore only warns, and the test's own comparisons fail afterwards.
        if (!settled.wait(5000))
            qWarning("the first listing did not come back");
        return tab;
    }
    // Waits for the next settled() signal, so it must follow the action directly: if the event
    // loop turned in between, the signal could be over before the spy exists. A timeout marks the
    // test failed, but QVERIFY returns from this helper alone and the caller runs on.
    static void settle(FilesTab& tab) {
        QSignalSpy settled(&tab, &FilesTab::settled);
        QVERIFY(settled.wait(5000));
    }
    // Gives -1 for a name that isn't listed. Rows are looked up by name because the model's order
    // differs from the order the panel sends.
    static int rowOf(const FilesTab& tab, const QString& name) {
        return int(shownNames(tab).indexOf(name));
    }
    // Signs the controller in on the simulator and shows the first server's Files tab.
    static FilesTab* signInAndOpenFiles(VantorNativeApp& app, PanelSim& sim) {
        using Page = VantorNativeAppState::Page;
        // qWaitFor() with an early nullptr is used for each step instead of the QTRY macros, which
        // can't return a value. The caller checks the pointer.
        if (!QTest::qWaitFor([&] { return app.state().page() == Page::login; }))
            return nullptr;
        app.findChild<QLineEdit*>(QStringLiteral("loginUser"))->setText(sim.demoUser());
        app.findChild<QLineEdit*>(QStringLiteral("loginPassword"))->setText(sim.demoPassword());
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("loginButton")), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return app.state().page() == Page::home; }))
            return nullptr;
        app.state().openServer(app.state().servers().front());
        auto* page = app.findChild<ServerPage*>();
        if (page == nullptr)
            return nullptr;
        // Index 1 is the Files tab. The page's content is fetched after the switch, because it
        // belongs to the tab that is shown now.
        page->selectTab(1);
        auto* files = qobject_cast<FilesTab*>(page->content());
        // Rows in the model mean the first listing has come back; until then there is nothing for
        // the caller to open.
        if (files == nullptr || !QTest::qWaitFor([&] { return files->model()->rowCount() > 0; }))
            return nullptr;
        return files;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void init() {
        panel = std::make_unique<FilesPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        transferList = std::make_unique<TransferList>(*api, QString::fromLatin1(kServer));
        // Drops the answers and the dialogs kept from the test before. The installed handler
        // points to this member, so a test may set `answers` at any time before the dialog opens.
        dialogs = DialogScript();
        dialogs.install();
        // Deliberately out of order: the tab shows these as z, A, a, b, so row 0 is the folder z.
        // Several tests count on that. Names differing in case alone show that sorting and lookups
        // keep A and a apart.
        panel->listings[QStringLiteral("/")] =
            Json::array({fileJson("b", true, 12), fileJson("A", true, 0), fileJson("a", true, 7),
                         fileJson("z", false, 4096)});
        panel->listings[QStringLiteral("/z")] = Json::array({fileJson("inner.txt", true, 3)});
    }

    // The handlers go first because they capture objects of the test that has ended. After that
    // each object goes before the one it was built on: the list before the client, the client
    // before the panel it speaks to.
    void cleanup() {
        file_choice_test::setHandler({});
        dialog_test::setHandler({});
        transferList.reset();
        api.reset();
        panel.reset();
    }

    // ---- the rules, without a panel

    void order_data() {
        QTest::addColumn<Json>("listing");
        QTest::addColumn<QStringList>("sorted");
        // Folders come before files whatever their names, so z leads. Among the files the code
        // units decide: A is 0x41, a is 0x61, b is 0x62.
        QTest::newRow("folders first, upper case before lower")
            << Json::array({fileJson("b", true), fileJson("A", true), fileJson("a", true),
                            fileJson("z", false)})
            << QStringList{"z", "A", "a", "b"};
        // Z is 0x5A, _ is 0x5F, z is 0x7A and é is 0xE9. A locale-aware comparison could place é
        // near e and ignore case, giving another order.
        QTest::newRow("code units, not locale: _ after Z, é after z")
            << Json::array({fileJson("é", true), fileJson("_x", true), fileJson("Zed", true),
                            fileJson("zed", true)})
            << QStringList{"Zed", "_x", "zed", "é"};
        // By code points the order would be the reverse, since 0x1F600 is greater than 0xFF21. In
        // UTF-16 the first unit decides, and 0xD83D is less than 0xFF21.
        QTest::newRow("a surrogate pair sorts by its units") // U+1F600 is D83D DE00 < U+FF21
            << Json::array({fileJson("\xEF\xBC\xA1", true), fileJson("\xF0\x9F\x98\x80", true)})
            << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80"),
                           QString::fromUtf8("\xEF\xBC\xA1")};
    }
    void order() {
        QFETCH(Json, listing);
        // Replaces the listing from init() before the tab is opened, as the tab asks for it
        // straight away.
        panel->listings[QStringLiteral("/")] = listing;
        auto tab = openTab();
        QFETCH(QStringList, sorted);
        QCOMPARE(shownNames(*tab), sorted);
    }

    void details_data() {
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("shown");
        // A size of 0 is shown like any other and not left blank.
        QTest::newRow("empty file") << true << qint64(0) << "0 B";
        QTest::newRow("no grouping, no units") << true << qint64(1234567) << "1234567 B";
        // The panel may give a folder a size as well; it is not shown, as it says nothing about
        // what the folder holds.
        QTest::newRow("folder with a size") << false << qint64(4096) << "Folder";
    }
    void details() {
        QFETCH(bool, isFile);
        QFETCH(qint64, size);
        // The entry goes through the same JSON parsing as a listing's, then straight to the static
        // detailText(), so neither a tab nor a request is needed.
        const VantorFile entry = VantorFile::fromJson(fileJson("x", isFile, size));
        QFETCH(QString, shown);
        QCOMPARE(FilesModel::detailText(entry), shown);
    }

    // ---- browsing

    void header() {
        auto tab = openTab();
        // Opening the tab costs exactly one listing, that of the root.
        QCOMPARE(panel->listed(), QStringList{"/"});
        QVERIFY(!visible(*tab, "filesUp"));
        QCOMPARE(labelText(*tab, "filesPath"), QStringLiteral("/"));
        QVERIFY(visible(*tab, "filesNewFolder"));
        QCOMPARE(labelText(*tab, "filesError"), QStringLiteral("<hidden>"));

        // Walks down into z and back up. After each step the folder asked for, the path shown and
        // the up button must agree; the button is there in a subfolder and hidden at the root,
        // which has no parent.
        tab->openRow(rowOf(*tab, "z"));
        settle(*tab);
        QCOMPARE(panel->listed().last(), QStringLiteral("/z"));
        QCOMPARE(labelText(*tab, "filesPath"), QStringLiteral("/z"));
        QCOMPARE(shownNames(*tab), QStringList{"inner.txt"});
        QVERIFY(visible(*tab, "filesUp"));
        QTest::mouseClick(tab->findChild<IconBtn*>(QStringLiteral("filesUp")), Qt::LeftButton);
        settle(*tab);
        QCOMPARE(panel->listed().last(), QStringLiteral("/"));
        QVERIFY(!visible(*tab, "filesUp"));
        screen_test::screenshot(tab.get(), QStringLiteral("files_browsing"));
    }

    // A click on a row's name opens it; a click on its bin asks to delete it.
    void rowClicks() {
        auto tab = openTab();
        FilesView* view = tab->view();
        const QRect row = view->visualRect(tab->model()->index(rowOf(*tab, "z"), 0));
        // The middle of the row lies on the name and outside the bin, so this click opens the
        // folder. The mouse event goes to the viewport, which is the widget inside an item view
        // that receives it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        settle(*tab);
        QCOMPARE(tab->state().dir(), QStringLiteral("/z"));

        const QRect first = view->visualRect(tab->model()->index(0, 0));
        // The bin is painted by the delegate and is no widget that could be found and clicked. Its
        // place is computed with the delegate's own binRect(), from the row's rectangle less 2
        // pixels at the top and the bottom.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          FilesDelegate::binRect(first.adjusted(0, 2, 0, -2)).center());
        // No answer was queued, so the script cancels the question; the checks below show that
        // nothing was sent and that the click on the bin did not open the row as well.
        QTRY_COMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].message, QStringLiteral("Delete inner.txt?"));
        QCOMPARE(panel->changes(), 0); // cancelled
        QCOMPARE(tab->state().dir(), QStringLiteral("/z"));
    }

    void failedListing() {
        auto tab = openTab();
        // Taken away after the root has been listed, so the row z is still shown but asking for
        // its folder answers 404.
        panel->listings.remove(QStringLiteral("/z"));
        tab->openRow(rowOf(*tab, "z"));
        settle(*tab);
        // The path moves on to the folder that was asked for although its listing failed, while
        // the rows stay those of "/". Path and rows disagree here, which is why the rows must do
        // nothing: "A" would be looked for in /z.
        QCOMPARE(labelText(*tab, "filesPath"), QStringLiteral("/z"));
        QCOMPARE(shownNames(*tab), (QStringList{"z", "A", "a", "b"}));
        QCOMPARE(labelText(*tab, "filesError"),
                 QStringLiteral("The requested file or directory could not be found."));
        // The old rows belong to "/": they are shown, and do nothing.
        QVERIFY(!tab->state().rowsUsable());
        QVERIFY(!(tab->model()->flags(tab->model()->index(0, 0)) & Qt::ItemIsEnabled));
        // Counts requests of any kind, so neither a read, a listing nor a delete can slip through.
        // The 100 ms below give a request sent by mistake the time to reach the panel.
        const int before = int(panel->requests().size());
        tab->openRow(rowOf(*tab, "A"));
        tab->deleteRows({0});
        QTest::qWait(100);
        QCOMPARE(int(panel->requests().size()), before);
        screen_test::screenshot(tab.get(), QStringLiteral("files_failed_listing"));

        // Up works, and a listing that succeeds clears the line.
        tab->goUp();
        settle(*tab);
        QCOMPARE(labelText(*tab, "filesError"), QStringLiteral("<hidden>"));
        QVERIFY(tab->state().rowsUsable());
    }

    // A slow listing of a folder left since cannot overwrite the newer one.
    void staleListing() {
        auto tab = openTab();
        panel->layer.setGlobalDelay(300);
        tab->openRow(rowOf(*tab, "z"));
        // From the moment another folder is asked for, the old rows can't be used, even before an
        // answer or an error has come.
        QVERIFY(!tab->state().rowsUsable());
        panel->layer.setGlobalDelay(0);
        tab->goUp();
        // Three listings in all: "/" on opening, then "/z", then "/" again.
        QTRY_COMPARE(panel->listed().size(), 3);
        // Twice the 300 ms delay, so an answer held back by it has come in by the time the rows
        // are compared.
        QTest::qWait(600);
        QCOMPARE(tab->state().dir(), QStringLiteral("/"));
        QCOMPARE(shownNames(*tab), (QStringList{"z", "A", "a", "b"}));
    }

    // ---- changes

    void newFolder_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("sentName"); // empty: nothing sent
        QTest::newRow("cancelled") << "cancel" << QString();
        // Trimming leaves nothing, which counts as no name, the same as a cancelled prompt.
        QTest::newRow("only spaces") << "text:   " << QString();
        // The script types what follows "text:", here " logs " with a space on both sides; the
        // panel must receive "logs".
        QTest::newRow("a name, trimmed") << "text: logs "
                                         << "logs";
    }
    void newFolder() {
        QFETCH(QString, answer);
        QFETCH(QString, sentName);
        auto tab = openTab();
        dialogs.answers = {answer};
        QTest::mouseClick(tab->findChild<IconBtn*>(QStringLiteral("filesNewFolder")),
                          Qt::LeftButton);
        QTRY_COMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].message, QStringLiteral("New folder"));
        // Nothing will settle when nothing is sent, so a short fixed wait takes the place of
        // settle(), which would time out.
        if (sentName.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(panel->changes(), 0);
            return;
        }
        settle(*tab);
        const auto sent = panel->sent("POST", "/files/create-folder");
        QCOMPARE(sent.size(), 1);
        const Json body = Json::parse(sent[0].body.toStdString());
        QCOMPARE(QString::fromStdString(body["name"].get<std::string>()), sentName);
        // The root is the folder shown when the button was pressed.
        QCOMPARE(body["root"].get<std::string>(), std::string("/"));
        // One listing on opening and one after the change, which brings the new folder into view.
        QCOMPARE(panel->listed().size(), 2);
    }

    void deleting_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("sent");
        // A single entry is named in the question, file or folder alike; several are counted. The
        // three names sit in rows 0, 1 and 3, so the rows of a selection need not be next to each
        // other.
        QTest::newRow("one, cancelled") << QStringList{"a"} << "cancel"
                                        << "Delete a?" << false;
        QTest::newRow("one, deleted") << QStringList{"a"} << "confirm"
                                      << "Delete a?" << true;
        QTest::newRow("a folder") << QStringList{"z"} << "confirm"
                                  << "Delete z?" << true;
        QTest::newRow("three") << QStringList{"z", "A", "b"} << "confirm"
                               << "Delete 3 items?" << true;
    }
    void deleting() {
        QFETCH(QStringList, names);
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        auto tab = openTab();
        QList<int> rows;
        for (const QString& name : names)
            rows.append(rowOf(*tab, name));
        dialogs.answers = {answer};
        // The listing after the delete no longer holds the names.
        Json after = Json::array();
        // Works on the panel's copy only. The tab still shows the old listing, so the row numbers
        // taken above stay right until the delete has gone through and the folder is listed again.
        for (const Json& e : panel->listings[QStringLiteral("/")])
            if (!names.contains(QString::fromStdString(e["attributes"]["name"].get<std::string>())))
                after.push_back(e);
        panel->listings[QStringLiteral("/")] = after;
        tab->deleteRows(rows);
        QTRY_COMPARE(dialogs.seen.size(), 1);
        QFETCH(QString, question);
        QCOMPARE(dialogs.seen[0].message, question);
        QCOMPARE(dialogs.seen[0].confirm, QStringLiteral("Delete"));
        if (!sent) {
            QTest::qWait(100);
            QCOMPARE(panel->changes(), 0);
            return;
        }
        settle(*tab);
        const auto deletes = panel->sent("POST", "/files/delete");
        // One request carries all the names. Their order is not part of the rule, so the names are
        // compared as a set, with the count ruling out extras.
        QCOMPARE(deletes.size(), 1);
        const Json body = Json::parse(deletes[0].body.toStdString());
        QStringList sentNames;
        for (const Json& n : body["files"])
            sentNames.append(QString::fromStdString(n.get<std::string>()));
        QCOMPARE(sentNames.size(), names.size());
        for (const QString& n : names)
            QVERIFY(sentNames.contains(n));
        QCOMPARE(panel->listed().size(), 2);
        for (const QString& n : names)
            QVERIFY(!shownNames(*tab).contains(n));
    }

    // A subuser who may list folders only: the buttons are disabled with the reason, and an
    // action asked another way says so instead of asking the panel.
    void subuserListsOnly() {
        panel->listings[QStringLiteral("/")] =
            Json::array({fileJson("plugins", false), fileJson("server.properties", true, 10)});
        auto tab = openTab();
        // Set after the first listing has arrived. With "file.read" alone the tab may list folders
        // but not read a file's content, so opening a file is refused below while opening a folder
        // works.
        tab->setPermissions(VantorPermissions::fromRecord(
            Json::parse(R"({"meta":{"is_server_owner":false,"user_permissions":["file.read"]}})")));
        auto* upload = tab->findChild<QAbstractButton*>(QStringLiteral("filesUpload"));
        QVERIFY(!upload->isEnabled());
        QCOMPARE(upload->toolTip(), QStringLiteral("You don't have permission to upload files."));
        QVERIFY(!tab->findChild<QAbstractButton*>(QStringLiteral("filesNewFolder"))->isEnabled());
        const int changesBefore = panel->changes();
        // These actions are called directly, past the disabled buttons, the way a key or a drop
        // would reach them. Each must answer with its own alert. The path given to upload() need
        // not exist, since the permission is checked first.
        tab->deleteRows({rowOf(*tab, QStringLiteral("server.properties"))});
        tab->openRow(rowOf(*tab, QStringLiteral("server.properties")));
        tab->upload({QStringLiteral("/tmp/none")});
        QTRY_COMPARE(dialogs.seen.size(), 3);
        QCOMPARE(dialogs.seen[0].message,
                 QStringLiteral("You don't have permission to delete files."));
        QCOMPARE(dialogs.seen[1].message,
                 QStringLiteral("You don't have permission to open files."));
        QCOMPARE(dialogs.seen[2].message,
                 QStringLiteral("You don't have permission to upload files."));
        // Leaves time for a stray request. Changes, file contents and upload addresses are counted
        // separately because the last two are GET requests, which changes() doesn't count.
        QTest::qWait(100);
        QCOMPARE(panel->changes(), changesBefore);
        QCOMPARE(panel->sent("GET", "/files/contents").size(), 0);
        QCOMPARE(panel->sent("GET", "/files/upload").size(), 0);
        // Folders still open.
        const auto listings = panel->sent("GET", "/files/list").size();
        tab->openRow(rowOf(*tab, QStringLiteral("plugins")));
        QTRY_COMPARE(panel->sent("GET", "/files/list").size(), listings + 1);
    }

    // A failed new folder, delete or rename says so with the panel's message, and lists nothing.
    void failedChanges_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("said");
        QTest::newRow("new folder") << "mkdir"
                                    << "The folder was not created: No room.";
        QTest::newRow("delete") << "delete"
                                << "Nothing was deleted: No room.";
        QTest::newRow("rename") << "rename"
                                << "The name was not changed: No room.";
    }
    void failedChanges() {
        QFETCH(QString, action);
        auto tab = openTab();
        // Set once the tab is open. It applies to each change route, so the same refusal serves
        // all three actions.
        panel->changeStatus = 400;
        panel->changeError = "No room.";
        if (action == QLatin1String("mkdir")) {
            // The first answer goes to the prompt, the second closes the alert that reports the
            // failure. Without the second the alert would be cancelled, as the script does when it
            // has run out.
            dialogs.answers = {QStringLiteral("text:logs"), QStringLiteral("confirm")};
            tab->newFolder();
        } else if (action == QLatin1String("delete")) {
            dialogs.answers = {QStringLiteral("confirm"), QStringLiteral("confirm")};
            tab->deleteRows({0});
        } else {
            dialogs.answers = {QStringLiteral("text:c"), QStringLiteral("confirm")};
            tab->renameRow(rowOf(*tab, "a"));
        }
        QTRY_COMPARE(dialogs.seen.size(), 2);
        QCOMPARE(dialogs.seen[1].kind, QStringLiteral("vantorAlert"));
        QFETCH(QString, said);
        QCOMPARE(dialogs.seen[1].message, said);
        // Still the listing from opening: a refused change leaves the folder as it was, so there
        // is nothing new to read.
        QCOMPARE(panel->listed().size(), 1);
    }

    void rename() {
        auto tab = openTab();
        dialogs.answers = {QStringLiteral("text:c.txt")};
        // F2 acts on the view's current row, so the row is made current and the view given the
        // focus before the key is sent.
        tab->view()->setCurrentIndex(tab->model()->index(rowOf(*tab, "a"), 0));
        tab->view()->setFocus();
        QTest::keyClick(tab->view(), Qt::Key_F2);
        settle(*tab);
        const auto sent = panel->sent("PUT", "/files/rename");
        QCOMPARE(sent.size(), 1);
        // Compared byte for byte, key order included. The names are given relative to "root" and
        // not as full paths, and the body can carry several renames, hence the array.
        QCOMPARE(sent[0].body, QByteArray(R"({"root":"/","files":[{"from":"a","to":"c.txt"}]})"));
        QCOMPARE(panel->listed().size(), 2);
    }

    // ---- the editor

    void openCloseReopen() {
        panel->files[QStringLiteral("/a")] = "first\n";
        auto tab = openTab();
        tab->openRow(rowOf(*tab, "a"));
        settle(*tab);
        QVERIFY(tab->state().editing());
        QCOMPARE(tab->editor()->toPlainText(), QStringLiteral("first\n"));
        QCOMPARE(labelText(*tab, "editorPath"), QStringLiteral("/a"));
        screen_test::screenshot(tab.get(), QStringLiteral("files_editor"));

        QTest::mouseClick(tab->findChild<IconBtn*>(QStringLiteral("editorClose")), Qt::LeftButton);
        QTRY_VERIFY(!tab->state().editing());
        // Closing an unchanged file asks nothing and lists nothing, as the folder can't have
        // changed through it.
        QCOMPARE(dialogs.seen.size(), 0); // nothing changed, nothing asked
        QCOMPARE(panel->listed().size(), 1);

        // The file changes on the panel between the two openings. The second must show the new
        // text, so content is fetched again on each opening and not kept from the last one.
        panel->files[QStringLiteral("/a")] = "second\n";
        tab->openRow(rowOf(*tab, "a"));
        settle(*tab);
        QCOMPARE(tab->editor()->toPlainText(), QStringLiteral("second\n"));
        QCOMPARE(panel->sent("GET", "/files/contents").size(), 2);
    }

    void notText_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because the array would otherwise end at the NUL. These bytes are
        // valid UTF-8, so it is the NUL alone that makes the file count as not text.
        QTest::newRow("NUL") << QByteArray("ab\0c", 4);
        // 0xFF can't occur anywhere in UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("\xFF\xFE\x00");
    }
    void notText() {
        QFETCH(QByteArray, bytes);
        panel->files[QStringLiteral("/a")] = bytes;
        auto tab = openTab();
        tab->openRow(rowOf(*tab, "a"));
        // settled() also comes when a file is turned down, so the wait is the same as for one that
        // opens.
        settle(*tab);
        QVERIFY(!tab->state().editing());
        QCOMPARE(dialogs.messages(),
                 QStringList{"This file is not text and can't be edited here."});
    }

    void tooLarge() {
        // Takes the place of the fixture's route for file contents. The panel's own sentence must
        // be shown as it is, with nothing put before it.
        panel->on("GET", FilesPanel::base("/files/contents"), [](const SimRequest&) {
            return SimResponse::json(400, panelError("The file you are attempting to open is too "
                                                     "large to view in the file editor."));
        });
        auto tab = openTab();
        tab->openRow(rowOf(*tab, "a"));
        settle(*tab);
        QVERIFY(!tab->state().editing());
        QCOMPARE(dialogs.messages(),
                 QStringList{"The file you are attempting to open is too large to view in the "
                             "file editor."});
    }

    // The question comes only with changes; Cancel keeps them, Discard drops them.
    void unsavedClose_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        // The empty answer is not used, as this row expects no dialog.
        QTest::newRow("no changes") << false << "" << true;
        QTest::newRow("changes kept") << true << "cancel" << false;
        QTest::newRow("changes discarded") << true << "confirm" << true;
    }
    void unsavedClose() {
        QFETCH(bool, edit);
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        panel->files[QStringLiteral("/a")] = "x\n";
        auto tab = openTab();
        tab->openRow(rowOf(*tab, "a"));
        settle(*tab);
        if (edit) {
            // The text ends in a newline, so the end is an empty last line and typing there gives
            // "x\nmore".
            tab->editor()->moveCursor(QTextCursor::End);
            QTest::keyClicks(tab->editor(), "more");
            // The dot after the path marks unsaved changes.
            QVERIFY(labelText(*tab, "editorPath").endsWith(QStringLiteral(" •")));
            screen_test::screenshot(tab.get(), QStringLiteral("files_editor_unsaved"));
            dialogs.answers = {answer};
        }
        // close() may have to wait for an answer, so the state is looked at after a short turn of
        // the event loop and not straight away.
        tab->fileEditor()->close();
        QTest::qWait(50);
        QCOMPARE(dialogs.seen.size(), edit ? 1 : 0);
        if (edit) {
            QCOMPARE(dialogs.seen[0].message, QStringLiteral("Discard unsaved changes?"));
            QCOMPARE(dialogs.seen[0].confirm, QStringLiteral("Discard"));
        }
        QCOMPARE(!tab->state().editing(), closed);
        if (!closed)
            QCOMPARE(tab->editor()->toPlainText(), QStringLiteral("x\nmore"));
        // Neither keeping nor discarding writes the file; only a save does.
        QCOMPARE(panel->changes(), 0);
    }

    // Another tab asks the same, through the server page; so does leaving it.
    void unsavedTabSwitch_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("tabAfter");
        QTest::newRow("kept") << "cancel" << 1;
        QTest::newRow("discarded") << "confirm" << 2;
    }
    void unsavedTabSwitch() {
        QFETCH(QString, answer);
        QFETCH(int, tabAfter);
        panel->files[QStringLiteral("/a")] = "x\n";
        // Declared before the page, which uses it by reference, so it is destroyed after the page.
        LiveServers live(*api);
        ServerPage page(testServer(), live);
        page.resize(900, 700);
        page.show();
        page.selectTab(1);
        auto* files = qobject_cast<FilesTab*>(page.content());
        QVERIFY(files);
        // The page made the tab on selectTab(1), and its first listing has to be in before a row
        // can be found by name.
        settle(*files);
        files->openRow(rowOf(*files, "a"));
        settle(*files);
        QTest::keyClicks(files->editor(), "y");
        dialogs.answers = {answer};
        page.selectTab(2);
        QTRY_COMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].message, QStringLiteral("Discard unsaved changes?"));
        // The switch waits for the answer: with "cancel" the page stays on tab 1 with the editor
        // in place, with "confirm" it moves to tab 2 and the files tab is no longer its content.
        QTRY_COMPARE(page.tab(), tabAfter);
        QCOMPARE(qobject_cast<FilesTab*>(page.content()) != nullptr, tabAfter == 1);

        // Leaving the page asks while the changes are there.
        if (tabAfter == 1) {
            // The refused switch has left the edits in place, so the way back must ask again.
            // Cancel must hold backRequested() back and confirm must let it through once, which
            // shows that an earlier refusal doesn't block a later yes.
            QSignalSpy back(&page, &ServerPage::backRequested);
            dialogs.answers = {QStringLiteral("cancel")};
            QTest::mouseClick(page.findChild<LinkButton*>(QStringLiteral("serverBack")),
                              Qt::LeftButton);
            QTRY_COMPARE(dialogs.seen.size(), 2);
            QTest::qWait(50);
            QCOMPARE(back.size(), 0);
            dialogs.answers = {QStringLiteral("confirm")};
            QTest::mouseClick(page.findChild<LinkButton*>(QStringLiteral("serverBack")),
                              Qt::LeftButton);
            QTRY_COMPARE(back.size(), 1);
        }
    }

    // Without changes another tab is chosen at once, asking nothing.
    void cleanTabSwitch() {
        LiveServers live(*api);
        ServerPage page(testServer(), live);
        page.show();
        page.selectTab(1);
        QVERIFY(qobject_cast<FilesTab*>(page.content()));
        // Compared without waiting: with nothing to ask, the switch is done by the time
        // selectTab() returns.
        page.selectTab(0);
        QCOMPARE(page.tab(), 0);
        QVERIFY(!qobject_cast<FilesTab*>(page.content()));
        QCOMPARE(dialogs.seen.size(), 0);
    }

    // Line endings go back as they came; Ctrl+S saves; a save lists again.
    // Each line keeps its own ending, also in a file that mixes them; a line added takes the
    // file's most common one. Keys typed at the end of line `line` (-1: the end of the text):
    // "\n" presses Return, "\x7f" Delete.
    void save_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("written");
        // The typed X lands on the empty line after the last ending and gets no ending of its own.
        // The editor must not add a final newline that the user didn't type.
        QTest::newRow("lf") << QByteArray("a\nb\n") << -1 << "X" << QByteArray("a\nb\nX");
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << -1 << "X" << QByteArray("a\r\nb\r\nX");
        // The byte order mark is no text the user can see or edit, but it has to be in front again
        // when the file is written.
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBFk=v") << -1 << "X"
                             << QByteArray("\xEF\xBB\xBFk=vX");
        // QPlainTextEdit::toPlainText() turns U+00A0 into an ordinary space, so a save that took
        // its text from there would lose it. The literal is split because "\xA0b" would be read as
        // one longer hex escape.
        QTest::newRow("no-break space kept") << QByteArray("a\xC2\xA0"
                                                           "b")
                                             << -1 << "X"
                                             << QByteArray("a\xC2\xA0"
                                                           "bX");
        QTest::newRow("mixed, typed at the end")
            << QByteArray("a\r\nb\nc\r\n") << -1 << "X" << QByteArray("a\r\nb\nc\r\nX");
        // Three kinds of ending in one file, a lone CR among them. Typing on the second line,
        // number 1, changes that line's text and leaves its LF and its neighbours alone.
        QTest::newRow("mixed, a line edited")
            << QByteArray("a\r\nb\nc\rd") << 1 << "2" << QByteArray("a\r\nb2\nc\rd");
        // Two CRLF against one LF, so CRLF is the most common. Return after b leaves b its LF, and
        // the new line n takes CRLF.
        QTest::newRow("mixed, a line added")
            << QByteArray("a\r\nb\nc\r\nd") << 1 << "\nn" << QByteArray("a\r\nb\nn\r\nc\r\nd");
        // One LF and one CRLF: with a tie the new ending is LF in this file.
        QTest::newRow("mixed, a line ending typed at the end")
            << QByteArray("a\nb\r\nc") << -1 << "\n"
            << QByteArray("a\nb\r\nc\n");
        QTest::newRow("mixed, two lines joined")
            << QByteArray("a\nb\r\nc\n") << 0 << "\x7f" << QByteArray("ab\r\nc\n");
    }
    void save() {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, keys);
        panel->files[QStringLiteral("/a")] = file;
        auto tab = openTab();
        tab->openRow(rowOf(*tab, "a"));
        settle(*tab);
        if (line < 0) {
            tab->editor()->moveCursor(QTextCursor::End);
        } else {
            QTextCursor at(tab->editor()->document()->findBlockByNumber(line));
            at.movePosition(QTextCursor::EndOfBlock);
            tab->editor()->setTextCursor(at);
        }
        // Return and Delete are sent as real keys because the endings have to be followed through
        // the editor's own handling of them; the other characters are typed as text.
        for (QChar key : keys) {
            if (key == u'\n')
                QTest::keyClick(tab->editor(), Qt::Key_Return);
            else if (key == u'\x7f')
                QTest::keyClick(tab->editor(), Qt::Key_Delete);
            else
                QTest::keyClicks(tab->editor(), QString(key));
        }
        QTest::keyClick(tab->editor(), Qt::Key_S, Qt::ControlModifier);
        settle(*tab);
        const auto writes = panel->sent("POST", "/files/write");
        QCOMPARE(writes.size(), 1);
        QFETCH(QByteArray, written);
        // The body is the raw file, not JSON, and is compared byte for byte, so any ending or mark
        // that changed on the way shows up.
        QCOMPARE(writes[0].body, written);
        QCOMPARE(writes[0].header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(writes[0].queryValue(QStringLiteral("file")), std::optional(QStringLiteral("/a")));
        // A successful save closes the editor and lists the folder again, where the size may have
        // changed.
        QVERIFY(!tab->state().editing());
        QCOMPARE(panel->listed().size(), 2);
    }

    void failedSave() {
        panel->files[QStringLiteral("/a")] = "x";
        auto tab = openTab();
        tab->openRow(rowOf(*tab, "a"));
        settle(*tab);
        tab->editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(tab->editor(), "yz");
        // The panel starts refusing only now, after the file has been opened and edited.
        panel->changeStatus = 400;
        panel->changeError = "This server is out of available disk space.";
        QTest::mouseClick(tab->findChild<LinkButton*>(QStringLiteral("editorSave")),
                          Qt::LeftButton);
        QTRY_COMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].message,
                 QStringLiteral("The file was not saved: This server is out of available disk "
                                "space."));
        // Nothing typed may be lost: the editor stays open with the text and the changes still
        // count as unsaved. It must also accept typing again, so that the user can go on or try
        // once more.
        QVERIFY(tab->state().editing());
        QCOMPARE(tab->editor()->toPlainText(), QStringLiteral("xyz"));
        QVERIFY(!tab->editor()->isReadOnly());
        QVERIFY(tab->hasUnsavedChanges());
        QCOMPARE(panel->listed().size(), 1);
    }

    void find() {
        panel->files[QStringLiteral("/a")] = "alpha\nbeta\ngamma beta\n";
        auto tab = openTab();
        tab->openRow(rowOf(*tab, "a"));
        settle(*tab);
        tab->editor()->setFocus();
        QTest::keyClick(tab->editor(), Qt::Key_F, Qt::ControlModifier);
        auto* field = tab->findChild<QLineEdit*>(QStringLiteral("findField"));
        QVERIFY(field && field->isVisible() && field->hasFocus());
        QTest::keyClicks(field, "beta");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(tab->editor()->textCursor().blockNumber(), 1);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(tab->editor()->textCursor().blockNumber(), 2);
        QTest::keyClick(field, Qt::Key_Return); // round again
        QCOMPARE(tab->editor()->textCursor().blockNumber(), 1);
        // A miss shows its note and leaves the cursor where the last match was.
        field->setText(QStringLiteral("delta"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(visible(*tab, "findMiss"));
        QCOMPARE(tab->editor()->textCursor().blockNumber(), 1);
        QVERIFY(tab->editor()->gutterWidth() > 0);
    }

    // ---- transfers, against the simulator's node

    // "Upload…" and a dropped folder land in the folder shown (the folder with its insides), the
    // listing is read again, a file over the node's limit is said on its row, and a download
    // saves the file's bytes where the user chose.
    void transfers() {
        // Uses a simulator of its own with an account signed in, because the fake panel hands out
        // no upload or download addresses. `files` reads the simulator's tree directly, past the
        // client.
        SignedIn signedIn;
        QVERIFY(signedIn.start());
        const VantorServer server = signedIn.servers.front();
        sim::FileTree& files = signedIn.sim->server(server.identifier())->files;
        QTemporaryDir temp;
        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every.append(char(b));
        // Makes the parent folders first, so "site/css/a.css" can be written in one call. A failed
        // QVERIFY here leaves the lambda only, and the test goes on with the file missing.
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(temp.filePath(name)).absolutePath());
            QFile f(temp.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        put(QStringLiteral("bytes.bin"), every);
        put(QStringLiteral("site/index.html"), "<p>hi</p>");
        put(QStringLiteral("site/css/a.css"), "p{}");
        QDir().mkpath(temp.filePath(QStringLiteral("site/empty")));
        QDir().mkpath(temp.filePath(QStringLiteral("site/deep/er")));
        QDir().mkpath(temp.filePath(QStringLiteral("void")));
        // "-" stands for a file that can't be read, which differs from each content compared
        // below, so a QTRY_COMPARE keeps waiting until the upload has landed.
        const auto onServer = [&files](const char* path) {
            QByteArray out;
            return files.read(QLatin1String(path), out) == sim::FsError::None ? out
                                                                              : QByteArray("-");
        };

        TransferList list(*signedIn.api, server.identifier());
        FilesTab tab(server, *signedIn.api, list);
        tab.resize(800, 560);
        tab.show();
        settle(tab);
        const QString saved = temp.filePath(QStringLiteral("saved.bin"));
        // Plays the system's file dialogs. Opening picks bytes.bin. Saving gives a usable path
        // only if the tab suggests the file's own name, so a wrong suggestion makes the download
        // check fail.
        file_choice_test::setHandler([&](bool save, const QString& suggested) {
            return save ? QStringList{suggested == QLatin1String("bytes.bin") ? saved : QString()}
                        : QStringList{temp.filePath(QStringLiteral("bytes.bin"))};
        });
        QTest::mouseClick(tab.findChild<IconBtn*>(QStringLiteral("filesUpload")), Qt::LeftButton);
        QTRY_COMPARE(onServer("/bytes.bin"), every);
        QTRY_VERIFY(shownNames(tab).contains(QStringLiteral("bytes.bin")));

        QMimeData mime;
        // Only the folder's own address is dropped; finding what lies inside it is the tab's work.
        mime.setUrls({QUrl::fromLocalFile(temp.filePath(QStringLiteral("site")))});
        const QPoint at = tab.view()->viewport()->rect().center();
        // The drop is sent by hand, the enter event first, as in a real drag. Both go to the
        // viewport, which is the part of an item view that receives them.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.view()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.view()->viewport(), &drop);
        QTRY_COMPARE(onServer("/site/css/a.css"), QByteArray("p{}"));
        QTRY_COMPARE(onServer("/site/index.html"), QByteArray("<p>hi</p>"));
        // Folders with nothing in them arrive too, nested ones with their parents.
        const auto isFolder = [&files](const char* path) {
            const sim::FileNode* node = files.find(QLatin1String(path));
            return node != nullptr && node->isDir;
        };
        // A folder without files would not come into being through the upload of a file. "deep"
        // holds nothing but the empty "er", so both levels have to be made.
        QTRY_VERIFY(isFolder("/site/empty"));
        QTRY_VERIFY(isFolder("/site/deep/er"));
        QVERIFY(isFolder("/site/css"));
        QTRY_VERIFY(shownNames(tab).contains(QStringLiteral("site")));
        // Also clears the field for the counts below, which expect the failed upload to be the
        // only row.
        QTRY_VERIFY(tab.transferRows().isEmpty()); // done rows go once listed
        // A dropped folder that is empty itself.
        tab.upload({temp.filePath(QStringLiteral("void"))});
        QTRY_VERIFY(isFolder("/void"));
        QTRY_VERIFY(shownNames(tab).contains(QStringLiteral("void")));
        QTRY_VERIFY(tab.transferRows().isEmpty());

        signedIn.sim->state().setUploadLimitMb(1);
        // 1 MB is 1048576 bytes; this file has 10 more. The limit is set after the other uploads,
        // which it must not touch.
        put(QStringLiteral("big.bin"), QByteArray(1024 * 1024 + 10, 'x'));
        tab.upload({temp.filePath(QStringLiteral("big.bin"))});
        QTRY_COMPARE(tab.transferRows().size(), 1);
        // Kept for the click at the end. A failed row stays until it is dismissed, so the pointer
        // is still good then.
        TransferRow* row = tab.transferRows().first();
        QTRY_COMPARE(row->phase(), TransferRow::Phase::Failed);
        QCOMPARE(row->statusText(),
                 QStringLiteral("File big.bin is larger than the maximum file upload size of 1 "
                                "MB."));

        tab.downloadRow(rowOf(tab, QStringLiteral("bytes.bin")));
        // The download's row is added after the failed one, so it is the last.
        QTRY_COMPARE(tab.transferRows().size(), 2);
        QTRY_COMPARE(tab.transferRows().last()->phase(), TransferRow::Phase::Done);
        QFile back(saved);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), every);
        QTest::qWait(50);
        screen_test::screenshot(&tab, QStringLiteral("files_transfers"));

        // The cross dismisses an ended row.
        QTest::mouseClick(row->findChild<QAbstractButton*>(QStringLiteral("transferCancel")),
                          Qt::LeftButton);
        // The row that is left is the finished download's: unlike the uploads, it did not go by
        // itself.
        QTRY_COMPARE(tab.transferRows().size(), 1);
    }

    // The controller's ways out of a server (the rail's Servers and Sign out) ask the page first.
    void leavingThroughTheController() {
        // Called before the application is made, so it can't start from settings or a login left
        // by another test.
        screen_test::freshProfile();
        PanelSim sim;
        QVERIFY(sim.start());
        VantorNativeApp app(std::make_unique<VantorApi>(sim.url()));
        app.resize(1280, 800);
        app.show();
        using Page = VantorNativeAppState::Page;
        QTRY_COMPARE(app.state().page(), Page::login);
        app.findChild<QLineEdit*>(QStringLiteral("loginUser"))->setText(sim.demoUser());
        app.findChild<QLineEdit*>(QStringLiteral("loginPassword"))->setText(sim.demoPassword());
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("loginButton")), Qt::LeftButton);
        QTRY_COMPARE(app.state().page(), Page::home);
        app.state().openServer(app.state().servers().front());
        auto* page = app.findChild<ServerPage*>();
        QVERIFY(page);
        page->selectTab(1);
        auto* files = qobject_cast<FilesTab*>(page->content());
        QVERIFY(files);
        QTRY_VERIFY(files->model()->rowCount() > 0);
        files->openRow(rowOf(*files, QStringLiteral("bukkit.yml")));
        // Waits on the state and not on settled(), since the file comes from the simulator and the
        // editor being open is what the typing needs.
        QTRY_VERIFY(files->state().editing());
        QTest::keyClicks(files->editor(), "# edited");
        QTest::qWait(50);
        screen_test::screenshot(&app, QStringLiteral("files_in_server_page"));

        // One answer for each way out. Both must be refused, the page and the edits being the same
        // afterwards, before the third click is allowed through.
        dialogs.answers = {QStringLiteral("cancel"), QStringLiteral("cancel")};
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("railLogout")), Qt::LeftButton);
        QTRY_COMPARE(dialogs.seen.size(), 1);
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("navServers")), Qt::LeftButton);
        QTRY_COMPARE(dialogs.seen.size(), 2);
        QTest::qWait(50);
        QCOMPARE(app.state().page(), Page::server);
        QVERIFY(files->hasUnsavedChanges());
        QCOMPARE(dialogs.seen[1].message, QStringLiteral("Discard unsaved changes?"));

        // `files` is not used after this click, because signing out takes the server page away.
        dialogs.answers = {QStringLiteral("confirm")};
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("railLogout")), Qt::LeftButton);
        QTRY_COMPARE(app.state().page(), Page::login);
    }

    // Files move on while another tab is shown: moving between tabs asks nothing about them.
    // Leaving the server while they move asks once (together with unsaved changes, when there
    // are some); on yes every transfer stops and no further one starts.
    void leaveWhileTransferring_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("mayGo");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("text");
        // With unsaved changes the title is about those and the transfers are told of in the line
        // beneath; without them the transfers have the title. Either way it is one dialog.
        const QString stop = QStringLiteral("Stop running transfers?");
        const QString discard = QStringLiteral("Discard unsaved changes?");
        const QString both = QStringLiteral("2 transfers have not finished; they will be stopped.");
        QTest::newRow("transfers kept")
            << false << "cancel" << false << stop << "2 transfers have not finished.";
        QTest::newRow("transfers stopped")
            << false << "confirm" << true << stop << "2 transfers have not finished.";
        QTest::newRow("changes and transfers kept") << true << "cancel" << false << discard << both;
        QTest::newRow("changes and transfers dropped")
            << true << "confirm" << true << discard << both;
    }
    void leaveWhileTransferring() {
        QFETCH(bool, edit);
        QFETCH(QString, answer);
        QFETCH(bool, mayGo);
        HeldNode node; // never told: the first upload stays under way
        // The address given out points to a node that doesn't answer, so the upload is under way
        // for as long as the test needs, with no timing involved.
        panel->on("GET", FilesPanel::base("/files/upload"), [&node](const SimRequest&) {
            return SimResponse::json(
                200,
                Json{{"object", "signed_url"},
                     {"attributes", {{"url", node.url("/upload/file?token=t").toStdString()}}}});
        });
        panel->files[QStringLiteral("/a")] = "x\n";
        QTemporaryDir temp;
        QStringList local;
        for (const char* name : {"one.txt", "two.txt"}) {
            QFile f(temp.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(64 * 1024, 'u'));
            local << f.fileName();
        }
        LiveServers live(*api);
        ServerPage page(testServer(), live);
        page.resize(900, 700);
        page.show();
        // Looks the tab up afresh each time, as the page's content changes when another tab is
        // selected. It gives nullptr until the first listing is in, so QTRY_VERIFY can wait on it.
        const auto filesShown = [&page]() -> FilesTab* {
            auto* files = qobject_cast<FilesTab*>(page.content());
            return files && files->model()->rowCount() > 0 ? files : nullptr;
        };
        page.selectTab(1);
        QTRY_VERIFY(filesShown());
        filesShown()->upload(local);
        QCOMPARE(filesShown()->transferRows().size(), 2);
        // Uploads run one at a time: the first is under way and the second waits for its turn,
        // which doesn't come while the node is silent.
        QTRY_COMPARE(filesShown()->transferRows()[0]->phase(), TransferRow::Phase::Running);
        QCOMPARE(filesShown()->transferRows()[1]->phase(), TransferRow::Phase::Waiting);

        page.selectTab(2);
        QTRY_COMPARE(page.tab(), 2);
        page.selectTab(1);
        QTRY_VERIFY(filesShown());
        FilesTab* tab = filesShown();
        QCOMPARE(dialogs.seen.size(), 0);
        // The transfers belong to the page and not to the tab, so coming back shows the same two
        // rows in the same phases, though another tab was up meanwhile.
        QCOMPARE(tab->transferRows().size(), 2);
        QCOMPARE(tab->transferRows()[0]->phase(), TransferRow::Phase::Running);
        QCOMPARE(tab->transferRows()[1]->phase(), TransferRow::Phase::Waiting);
        if (edit) {
            tab->openRow(rowOf(*tab, "a"));
            QTRY_VERIFY(tab->state().editing());
            QTest::keyClicks(tab->editor(), "y");
        }
        // True in each data row, as unfinished transfers count as work even without edits.
        QVERIFY(page.holdsWork());
        dialogs.answers = {answer};
        QCOMPARE(await(page.mayClose()), mayGo);
        QCOMPARE(dialogs.seen.size(), 1);
        // QTEST compares with the data column of that name, here the question's title and then its
        // text.
        QTEST(dialogs.seen[0].message, "question");
        QTEST(dialogs.seen[0].text, "text");
        if (mayGo) {
            // The waiting upload is cancelled as well and must not move up when the running one
            // stops.
            for (TransferRow* row : tab->transferRows())
                QTRY_COMPARE(row->phase(), TransferRow::Phase::Cancelled);
            QCOMPARE(page.transfers().running(), 0);
        } else {
            // Time for a wrong cancel to take effect before the phases are looked at.
            QTest::qWait(50);
            QCOMPARE(tab->transferRows()[0]->phase(), TransferRow::Phase::Running);
            QCOMPARE(tab->transferRows()[1]->phase(), TransferRow::Phase::Waiting);
            QCOMPARE(tab->hasUnsavedChanges(), edit);
        }
        // The second file has not asked for an address: one is fetched when a transfer's turn
        // comes, and stopping the first must not start the next.
        QCOMPARE(panel->sent("GET", "/files/upload").size(), 1);
    }

    // Closing the window (the host's, around the application) with unsaved edits asks first;
    // Cancel keeps the window and the edits, Discard closes it. Without edits it closes at once.
    void closingTheWindow_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("no changes") << false << "" << true;
        QTest::newRow("changes kept") << true << "cancel" << false;
        QTest::newRow("changes discarded") << true << "confirm" << true;
    }
    void closingTheWindow() {
        QFETCH(bool, edit);
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        screen_test::freshProfile();
        // Declared before the window, so the window and the application in it are destroyed while
        // the simulator is still there.
        PanelSim sim;
        QVERIFY(sim.start());
        // An ordinary widget plays the host. The application is its child and not a window, so it
        // has to notice the closing of a window that isn't its own.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* app = new VantorNativeApp(std::make_unique<VantorApi>(sim.url()), &window);
        column->addWidget(app);
        window.resize(1280, 800);
        window.show();
        FilesTab* files = signInAndOpenFiles(*app, sim);
        QVERIFY(files);
        files->openRow(rowOf(*files, QStringLiteral("bukkit.yml")));
        QTRY_VERIFY(files->state().editing());
        if (edit)
            QTest::keyClicks(files->editor(), "# edited");
        dialogs.answers = {answer};
        // close() returns false when the close event was refused. With edits that happens even in
        // the row that ends in Discard: the first attempt is turned down, and the window closes
        // once the answer is in.
        QCOMPARE(window.close(), !edit); // with edits, the answer decides later
        QTRY_COMPARE(dialogs.seen.size(), edit ? 1 : 0);
        if (edit)
            QCOMPARE(dialogs.seen[0].message, QStringLiteral("Discard unsaved changes?"));
        // When the window is kept this holds at once, before a late close could happen, so it is
        // checked again after 50 ms. The second count makes sure that closing after Discard
        // doesn't ask a second time.
        QTRY_COMPARE(window.isVisible(), !closes);
        QTest::qWait(50);
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(dialogs.seen.size(), edit ? 1 : 0); // asked once
        if (!closes)
            QVERIFY(files->hasUnsavedChanges());
    }

    // A result that comes back after the tab has gone is dropped.
    void closedBeforeAnswer() {
        // The answer is held back for 200 ms, while the tab lives only to the end of the block
        // below, so the listing comes back to a tab that no longer exists.
        panel->layer.setGlobalDelay(200);
        {
            FilesTab tab(testServer(), *api, *transferList);
            tab.show();
        }
        // Runs the event loop past the delay. Handling the late answer must not touch the deleted
        // tab; the one listing recorded shows that the request did go out.
        QTest::qWait(400);
        QCOMPARE(panel->listed().size(), 1);
    }
};

// These tests need widgets, so this main makes a QApplication.
QTEST_MAIN(TestFilesTab)
#include "tst_files_tab.moc"
