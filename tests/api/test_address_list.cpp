// The addresses a new API key is held to, checked before the panel sees them.

#include "core/address_list.h"

#include <QTest>

// Runs address_list::parse over a table of raw texts and compares both halves of its result, the
// entries it split out and the problem it reports. The entries are compared exactly even in rows
// that expect a problem, so refused text still has to come back split, with the bad entry in its
// place.
class TestAddressList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("problem"); // empty when fine, else the start of the message
        QTest::newRow("nothing") << "  \n " << QStringList{} << "";
        QTest::newRow("lines, commas and spaces, each once")
            << "203.0.113.7\n198.51.100.0/24, 2001:db8::/32  203.0.113.7\r\n::1"
            << QStringList{"203.0.113.7", "198.51.100.0/24", "2001:db8::/32", "::1"} << "";
        QTest::newRow("not an address")
            << "203.0.113.7\n300.1.1.1" << QStringList{"203.0.113.7", "300.1.1.1"}
            << "\u201C300.1.1.1\u201D is neither";
        QTest::newRow("range too wide")
            << "10.0.0.0/33" << QStringList{"10.0.0.0/33"} << "\u201C10.0.0.0/33\u201D is neither";
        QTest::newRow("a host name") << "panel.example.com" << QStringList{"panel.example.com"}
                                     << "\u201Cpanel.example.com\u201D is neither";
        QStringList many;
        for (int i = 0; i < 51; ++i)
            many << QStringLiteral("10.0.0.%1").arg(i);
        QTest::newRow("over the limit")
            << many.join(QLatin1Char('\n')) << many << "A key takes at most 50 addresses";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QFETCH(QString, problem);
        const address_list::Parsed parsed = address_list::parse(text);
        QCOMPARE(parsed.entries, entries);
        // An empty expectation needs the exact comparison, because startsWith("") holds for any
        // message.
        if (problem.isEmpty())
            QCOMPARE(parsed.problem, QString());
        else
            QVERIFY2(parsed.problem.startsWith(problem), qPrintable(parsed.problem));
    }
};

QTEST_GUILESS_MAIN(TestAddressList)
#include "test_address_list.moc"
