// Reading .env files into ordered key/value pairs.

#include "core/models.h"

#include <QTest>

namespace {

// The map as key, value, key, value, ... in its order.
QStringList flatten(const EnvMap& map) {
    QStringList out;
    for (const auto& [key, value] : map.pairs())
        out << key << value;
    return out;
}

} // namespace

// Drives parseEnv from text to EnvMap and looks at the map in three ways: its ordered pairs
// through flatten, its size, and lookups by key. The table covers how a single line is read; the
// two methods without a table cover what happens to order and values when keys repeat, in a small
// text and in a large one.
class TestEnv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void repeatedKeyKeepsFirstPlace();
    void manyKeys();
};

void TestEnv::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pairs");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("blank and comments")
        << QStringLiteral("\n   \n# a comment\n\t# another\n\n") << QStringList();
    QTest::newRow("simple") << QStringLiteral("A=1\nB=2") << QStringList{"A", "1", "B", "2"};
    QTest::newRow("spaces around")
        << QStringLiteral("  DB_HOST = localhost  ") << QStringList{"DB_HOST", "localhost"};
    // The white space trimmed around key and value goes beyond ASCII: here a no-break space, an
    // ideographic space, an em space and a mathematical space.
    QTest::newRow("unicode white around")
        << QStringLiteral("\u00A0KEY\u3000=\u2003v\u205F") << QStringList{"KEY", "v"};
    QTest::newRow("export") << QStringLiteral("export APP_NAME=demo")
                            << QStringList{"APP_NAME", "demo"};
    // All the spaces after the export prefix go, so the key is PORT and not " PORT".
    QTest::newRow("export two spaces")
        << QStringLiteral("export  PORT=1") << QStringList{"PORT", "1"};
    // Without a space after it, export is an ordinary key.
    QTest::newRow("export as key") << QStringLiteral("export=1") << QStringList{"export", "1"};
    // A tab does not end the export prefix, so the word and the tab stay inside the key.
    QTest::newRow("export with tab stays")
        << QStringLiteral("export\tX=1") << QStringList{"export\tX", "1"};
    QTest::newRow("export upper case stays")
        << QStringLiteral("EXPORT X=1") << QStringList{"EXPORT X", "1"};
    QTest::newRow("export then spaces before equals")
        << QStringLiteral("export X  =1") << QStringList{"X", "1"};
    // The first equals sign splits the line; the later ones belong to the value.
    QTest::newRow("further equals") << QStringLiteral("LINK=a=b=c") << QStringList{"LINK", "a=b=c"};
    // A line with an empty key gives no pair, and reading goes on with the next line.
    QTest::newRow("leading equals skipped") << QStringLiteral("=1\nA=2") << QStringList{"A", "2"};
    QTest::newRow("indented leading equals skipped") << QStringLiteral("  =1") << QStringList();
    QTest::newRow("no equals skipped") << QStringLiteral("JUSTTEXT\nA=2") << QStringList{"A", "2"};
    QTest::newRow("empty value") << QStringLiteral("NAME=") << QStringList{"NAME", ""};
    QTest::newRow("empty quoted value") << QStringLiteral("NAME=\"\"") << QStringList{"NAME", ""};
    QTest::newRow("double quotes")
        << QStringLiteral("MSG=\"hello world\"") << QStringList{"MSG", "hello world"};
    QTest::newRow("apostrophes") << QStringLiteral("MSG='hi'") << QStringList{"MSG", "hi"};
    // Quotes come off as a matching pair; a double quote closed by an apostrophe stays as written.
    QTest::newRow("mixed quotes kept")
        << QStringLiteral("MSG=\"hi'") << QStringList{"MSG", "\"hi'"};
    // One quote character cannot be both the opening and the closing one, so a value of length one
    // is left alone.
    QTest::newRow("single quote char") << QStringLiteral("MSG=\"") << QStringList{"MSG", "\""};
    // White space is trimmed outside the quotes, before they are removed, so the padding inside
    // survives.
    QTest::newRow("quoted white kept")
        << QStringLiteral("MSG=\" padded \"") << QStringList{"MSG", " padded "};
    // The outer apostrophes go, but the backslash stays: escapes inside the value are not
    // interpreted.
    QTest::newRow("inner quotes kept")
        << QStringLiteral("MSG='it\\'s \"x\"'") << QStringList{"MSG", "it\\'s \"x\""};
    QTest::newRow("only one pair of quotes removed")
        << QStringLiteral("MSG=\"\"x\"\"") << QStringList{"MSG", "\"x\""};
    QTest::newRow("inline hash kept")
        << QStringLiteral("A=1 # note") << QStringList{"A", "1 # note"};
    QTest::newRow("dollar kept") << QStringLiteral("A=${B}$C") << QStringList{"A", "${B}$C"};
    // A hash starts a comment when it is the first character after the leading white space; later
    // in the key or in the value it is plain text.
    QTest::newRow("hash later in key") << QStringLiteral("A#B=1") << QStringList{"A#B", "1"};
    QTest::newRow("hash first skipped") << QStringLiteral("#A=1") << QStringList();
    QTest::newRow("repeated key") << QStringLiteral("A=1\nA=2") << QStringList{"A", "2"};
    QTest::newRow("crlf") << QStringLiteral("A=1\r\nB=2\r\n") << QStringList{"A", "1", "B", "2"};
    QTest::newRow("cr alone does not split")
        << QStringLiteral("A=1\rB=2\rC=3") << QStringList{"A", "1\rB=2\rC=3"};
    // The line ends at CR LF, and the CR left over at the end of the value is trimmed as white
    // space.
    QTest::newRow("cr before crlf")
        << QStringLiteral("A=x\r\r\nB=y") << QStringList{"A", "x", "B", "y"};
    QTest::newRow("byte order mark")
        << QStringLiteral("\uFEFFA=1\nB=2") << QStringList{"A", "1", "B", "2"};
    QTest::newRow("key with inner space")
        << QStringLiteral("MY KEY = v") << QStringList{"MY KEY", "v"};
    QTest::newRow("non-latin") << QStringLiteral("ИМЯ=значение 😀")
                               << QStringList{"ИМЯ", "значение 😀"};
}

void TestEnv::parse() {
    QFETCH(QString, text);
    QFETCH(QStringList, pairs);
    const EnvMap map = parseEnv(text);
    QCOMPARE(flatten(map), pairs);
    // flatten and the table write two strings for a pair, hence the factor of two.
    QCOMPARE(map.size() * 2, pairs.size());
    QCOMPARE(map.isEmpty(), pairs.isEmpty());
    // Steps from key to key; pairs[i + 1] is the value that belongs to pairs[i].
    for (qsizetype i = 0; i < pairs.size(); i += 2)
        QCOMPARE(map.value(pairs[i]), std::optional<QString>(pairs[i + 1]));
}

void TestEnv::repeatedKeyKeepsFirstPlace() {
    // A is first 1 and then 3, B first 2 and then 5. Both take the later value but stay ahead of
    // C, where they first appeared; the export prefix does not make A a different key.
    const EnvMap map = parseEnv(QStringLiteral("A=1\nB=2\nexport A=3\nC=4\nB=5"));
    QCOMPARE(flatten(map), (QStringList{"A", "3", "B", "5", "C", "4"}));
    QCOMPARE(map.value(QStringLiteral("missing")), std::nullopt);
}

void TestEnv::manyKeys() {
    // A large file with a few repeated keys keeps its order and its last values.
    QString text;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("K%1=%2\n").arg(i).arg(i);
    // Repeats the first and the last key, so the size must stay at 20000 while both values change.
    // K0 would move to the back if a repeat were stored as a new pair.
    text += QStringLiteral("K0=last\nK19999=end\n");
    const EnvMap map = parseEnv(text);
    QCOMPARE(map.size(), count);
    QCOMPARE(map.pairs().front(), std::make_pair(QStringLiteral("K0"), QStringLiteral("last")));
    QCOMPARE(map.pairs().back(), std::make_pair(QStringLiteral("K19999"), QStringLiteral("end")));
    // Position 500 still holds K500, so the repeats shifted nothing in between.
    QCOMPARE(map.pairs()[500].first, QStringLiteral("K500"));
    QCOMPARE(map.value(QStringLiteral("K12345")), std::optional<QString>(QStringLiteral("12345")));
}

QTEST_GUILESS_MAIN(TestEnv)
#include "test_env.moc"
