// The server list's arrangement as kept on disk: favourites, groups and watched servers per panel
// and account across restarts, damaged files set aside without stopping the start.

#include "view_state/home_store.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kPanel = QStringLiteral("https://panel.example.com");
const QString kAccount = QStringLiteral("ada@example.com");

QSet<QString> set(std::initializer_list<const char*> ids) {
    QSet<QString> out;
    for (const char* id : ids)
        out.insert(QString::fromLatin1(id));
    return out;
}

} // namespace

class TestHomeStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;

    std::unique_ptr<HomeStore> open(const QString& account = kAccount,
                                    const QString& panelUrl = kPanel) {
        return std::make_unique<HomeStore>(panelUrl, account, nullptr, dir->path());
    }

    QStringList filesInDir() const {
        return QDir(dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup() { dir.reset(); }

    // Everything the user arranges comes back in a new run, for the same panel and account
    // only.
    void survivesRestart() {
        {
            auto store = open();
            QVERIFY(store->problem().isEmpty());
            store->setFavourite(QStringLiteral("b"), true);
            store->setFavourite(QStringLiteral("a"), true);
            QVERIFY(store->addGroup(QStringLiteral("Survival")));
            QVERIFY(!store->addGroup(QStringLiteral(" Survival ")));
            QVERIFY(!store->addGroup(QStringLiteral("  ")));
            store->moveToGroup(QStringLiteral("c"), QStringLiteral("Lobbies")); // made on the way
            store->moveToGroup(QStringLiteral("d"), QStringLiteral("Survival"));
            store->moveToGroup(QStringLiteral("e"), QStringLiteral("Survival"));
            store->moveToGroup(QStringLiteral("e"), QStringLiteral("Lobbies")); // one group each
            store->setCollapsed(QStringLiteral("Lobbies"), true);
            store->setWatched(QStringLiteral("c"), true);
            store->setWatched(QStringLiteral("a"), true);
            store->setWatched(QStringLiteral("a"), false);
        }
        auto again = open();
        QVERIFY(again->problem().isEmpty());
        QCOMPARE(again->favourites(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(int(again->groups().size()), 2);
        QCOMPARE(again->groups()[0].name, QStringLiteral("Survival"));
        QCOMPARE(again->groups()[0].servers, QStringList{QStringLiteral("d")});
        QVERIFY(!again->groups()[0].collapsed);
        QCOMPARE(again->groups()[1].name, QStringLiteral("Lobbies"));
        QCOMPARE(again->groups()[1].servers,
                 (QStringList{QStringLiteral("c"), QStringLiteral("e")}));
        QVERIFY(again->groups()[1].collapsed);
        QCOMPARE(again->groupOf(QStringLiteral("e")), QStringLiteral("Lobbies"));
        QCOMPARE(again->watched(), set({"c"}));
        // Written whole each time, with no leftovers of the atomic write beside it.
        QCOMPARE(filesInDir().size(), 1);

        QVERIFY(open(QStringLiteral("other@example.com"))->favourites().isEmpty());
        QVERIFY(open(kAccount, QStringLiteral("https://other.example.com"))->groups().empty());
        QCOMPARE(open(QStringLiteral("ADA@example.com"))->favourites().size(), 2);
        // The account's address does not show in the file's name.
        QVERIFY(!filesInDir().join(QLatin1Char(' ')).contains(QStringLiteral("ada")));
    }

    // A file that cannot be read is renamed aside, with a message; the list starts plain and
    // the next change writes a good file.
    void damagedFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"favourites\": [\"a\"");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01", 4);
        QTest::newRow("a list") << QByteArray("[\"a\"]");
        QTest::newRow("favourites not texts") << QByteArray("{\"favourites\":[1,2]}");
        QTest::newRow("groups not a list") << QByteArray("{\"groups\":{\"name\":\"x\"}}");
        QTest::newRow("group not an object") << QByteArray("{\"groups\":[3]}");
        QTest::newRow("group name missing") << QByteArray("{\"groups\":[{\"servers\":[]}]}");
        QTest::newRow("collapsed not a flag")
            << QByteArray("{\"groups\":[{\"name\":\"x\",\"collapsed\":\"yes\"}]}");
        QTest::newRow("watch not a list") << QByteArray("{\"watch\":\"a\"}");
    }
    void damagedFile() {
        QFETCH(QByteArray, content);
        const QString path = open()->path();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto store = open();
        QVERIFY(!store->problem().isEmpty());
        QVERIFY2(store->problem().contains(QStringLiteral("set aside")),
                 qPrintable(store->problem()));
        QVERIFY(store->favourites().isEmpty());
        QVERIFY(store->groups().empty());
        QVERIFY(store->watched().isEmpty());
        QVERIFY(!QFile::exists(path));
        const QStringList files = filesInDir();
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].contains(QStringLiteral(".damaged-")));
        QVERIFY(store->problem().contains(files[0]));
        QFile aside(QDir(dir->path()).filePath(files[0]));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content);

        store->setFavourite(QStringLiteral("x"), true);
        auto again = open();
        QVERIFY(again->problem().isEmpty());
        QCOMPARE(again->favourites(), QStringList{QStringLiteral("x")});
    }

    // What a hand-edited file may hold beyond the rules is read leniently: repeats dropped, a
    // server in the first group that names it, blank and repeated group names left out.
    void lenientRead() {
        {
            QFile f(open()->path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"favourites":["a","a",null],"extra":1,
                "groups":[{"name":"x","servers":["a","b"]},{"name":"x","servers":["c"]},
                          {"name":" ","servers":["d"]},{"name":"y","servers":["b","e"]}]})");
        }
        // (null in a list of texts is not a text: the file is set aside)
        QVERIFY(!open()->problem().isEmpty());
        {
            QFile f(open()->path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"favourites":["a","a"],"extra":1,
                "groups":[{"name":"x","servers":["a","b"]},{"name":"x","servers":["c"]},
                          {"name":" ","servers":["d"]},{"name":"y","servers":["b","e"]}]})");
        }
        auto store = open();
        QVERIFY2(store->problem().isEmpty(), qPrintable(store->problem()));
        QCOMPARE(store->favourites(), QStringList{QStringLiteral("a")});
        QCOMPARE(int(store->groups().size()), 2);
        QCOMPARE(store->groups()[0].servers,
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(store->groups()[1].name, QStringLiteral("y"));
        QCOMPARE(store->groups()[1].servers, QStringList{QStringLiteral("e")});
        QCOMPARE(store->groupOf(QStringLiteral("c")), QString());
    }

    // The watcher's interface: the whole set on every change, nothing for a no-op.
    void watchedSignal() {
        auto store = open();
        QSignalSpy spy(store.get(), &HomeStore::watchedChanged);
        store->setWatched(QStringLiteral("a"), true);
        store->setWatched(QStringLiteral("b"), true);
        store->setWatched(QStringLiteral("b"), true);
        store->setWatched(QStringLiteral("a"), false);
        store->setFavourite(QStringLiteral("a"), true);
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy[0][0].value<QSet<QString>>(), set({"a"}));
        QCOMPARE(spy[1][0].value<QSet<QString>>(), set({"a", "b"}));
        QCOMPARE(spy[2][0].value<QSet<QString>>(), set({"b"}));
        QCOMPARE(store->watched(), set({"b"}));
    }
};

QTEST_GUILESS_MAIN(TestHomeStore)
#include "tst_home_store.moc"
