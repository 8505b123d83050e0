// The quick reader of a folder's listing gives what the common road (the whole tree, then each
// record through the reading rules) gives, or nothing, leaving the answer to the common road.

#include "core/file_listing.h"
#include "core/models.h"

#include <QTest>

#include <optional>
#include <vector>

namespace {

// The common road: the answer as an object (anything else is an empty one), its "data" records.
std::optional<QStringList> commonRoad(const QByteArray& body) {
    // With exceptions switched off, broken text gives a discarded value instead of a throw. That
    // value is not an object, so the next check turns it into an empty one.
    Json parsed = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (!parsed.is_object())
        parsed = Json::object();
    QStringList out;
    // A record that fromJson throws on refuses the whole listing; the names gathered before it are
    // dropped with it.
    try {
        // A missing "data", or one that is not an array, leaves the result an empty list, which is
        // different from the nullopt of a refusal.
        const auto data = parsed.find("data");
        if (data != parsed.end() && data->is_array())
            for (const Json& element : *data) {
                const VantorFile f = VantorFile::fromJson(element);
                out << QStringLiteral("%1|%2|%3").arg(f.name()).arg(f.size()).arg(f.isFile());
            }
    } catch (...) {
        return std::nullopt; // refused
    }
    return out;
}

// Writes files in the same name|size|flag form as commonRoad, so that the two lists can be
// compared as text. A change to the form must be made in both places.
QStringList shown(const std::vector<VantorFile>& files) {
    QStringList out;
    for (const VantorFile& f : files)
        out << QStringLiteral("%1|%2|%3").arg(f.name()).arg(f.size()).arg(f.isFile());
    return out;
}

} // namespace

// Gives each body to file_listing::decode and, when it answers, compares its files with those
// commonRoad reads from the same bytes. The table holds no expected files, just whether the quick
// reader should answer; commonRoad supplies the rest.
class TestFileListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void agreesWithTheCommonRoad_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("quick");
        // The first record carries fields the listing does not need, one of them nested several
        // levels deep, which must be skipped without losing the place of the second record.
        QTest::newRow("as the panel sends it")
            << QByteArray(R"({"object":"list","data":[{"object":"file_object","attributes":)"
                          R"({"name":"a.log","mode":"-rw-r--r--","size":3,"is_file":true,)"
                          R"("is_symlink":false,"extra":{"deep":[1,{"x":[]}]}}},)"
                          R"({"object":"file_object","attributes":{"name":"Dir","size":4096,)"
                          R"("is_file":false}}]})")
            << true;
        QTest::newRow("fields at the record's own level")
            << QByteArray(R"({"data":[{"name":"b","size":1,"is_file":false}]})") << true;
        QTest::newRow("null attributes: the record's own fields")
            << QByteArray(R"({"data":[{"attributes":null,"name":"c","is_file":true}]})") << true;
        QTest::newRow("attributes win over the record's fields")
            << QByteArray(R"({"data":[{"name":"outer","attributes":{"name":"inner"}}]})") << true;
        // The expected name is y: a repeated field overwrites the earlier one.
        QTest::newRow("a field said twice: the last")
            << QByteArray(R"({"data":[{"attributes":{"name":"x","name":"y"}}]})") << true;
        QTest::newRow("escapes") << QByteArray(R"({"data":[{"attributes":{"name":"caf\u00e9 \/x)"
                                               R"( \ud83d\ude00","size":1,"is_file":true}}]})")
                                 << true;
        QTest::newRow("other parts before and after")
            << QByteArray(R"({"meta":{"a":[1,{"b":2}]},"data":[{"attributes":{"name":"m"}}],)"
                          R"("links":[[]]})")
            << true;
        QTest::newRow("empty list") << QByteArray(R"({"object":"list","data":[]})") << true;
        QTest::newRow("no data") << QByteArray(R"({"object":"list"})") << true;
        // The size arrives as text and there is no name, so the quick reader must convert and fill
        // in defaults just as fromJson does.
        QTest::newRow("size as text")
            << QByteArray(R"({"data":[{"attributes":{"size":"12"}}]})") << true;
        // From here on the quick reader must give nothing. Some of these bodies are valid JSON
        // that commonRoad can still answer, here with an empty list, so giving nothing does not
        // mean the answer is bad.
        QTest::newRow("data not a list") << QByteArray(R"({"data":{"name":"x"}})") << false;
        QTest::newRow("data twice") << QByteArray(R"({"data":[],"data":[{"name":"z"}]})") << false;
        QTest::newRow("a record that is not an object") << QByteArray(R"({"data":[1]})") << false;
        QTest::newRow("a name holding an object")
            << QByteArray(R"({"data":[{"attributes":{"name":{"a":1}}}]})") << false;
        QTest::newRow("attributes as text")
            << QByteArray(R"({"data":[{"attributes":"x","name":"n"}]})") << false;
        QTest::newRow("the answer a list") << QByteArray(R"([{"name":"x"}])") << false;
        QTest::newRow("cut short") << QByteArray(R"({"data":[{"attributes":{"name":"x")") << false;
        // The object is complete before the stray bytes, so the reader has to look past its
        // closing brace before it answers.
        QTest::newRow("trailing bytes") << QByteArray(R"({"data":[]} x)") << false;
    }
    void agreesWithTheCommonRoad() {
        QFETCH(QByteArray, body);
        QFETCH(bool, quick);
        const std::optional<std::vector<VantorFile>> read = file_listing::decode(body);
        // Checked in both directions: a reader that gave up on a body marked quick would fail here
        // too, although its caller could still take the common road.
        QCOMPARE(read.has_value(), quick);
        if (!read)
            return;
        const std::optional<QStringList> expected = commonRoad(body);
        // Stops the test before the dereference below if commonRoad refused a body that the quick
        // reader took.
        QVERIFY(expected);
        QCOMPARE(shown(*read), *expected);
    }
};

QTEST_GUILESS_MAIN(TestFileListing)
#include "test_file_listing.moc"
