// A schedule's cron fields read and evaluated as the panel does, and said in words.

#include "core/cron.h"

#include <QTest>

namespace {

// Splits on each single space and keeps empty parts, so a doubled space yields an empty field: "0
// * * *" gives "0", "", "*", "*", "*". Parts past the fifth are dropped, and a missing one becomes
// an empty string.
cron::Fields fieldsOf(const QString& line) {
    const QStringList f = line.split(QLatin1Char(' '));
    return {f.value(0), f.value(1), f.value(2), f.value(3), f.value(4)};
}

} // namespace

class TestCron : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // From Friday 18 December 2026, 10:17:30 at the panel's +01:00; results keep that offset.
    void next_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("every 5 minutes")
            << "*/5 * * * *"
            << QStringList{"2026-12-18T10:20:00+01:00", "2026-12-18T10:25:00+01:00",
                           "2026-12-18T10:30:00+01:00"};
        QTest::newRow("later today")
            << "30 10 * * *"
            << QStringList{"2026-12-18T10:30:00+01:00", "2026-12-19T10:30:00+01:00",
                           "2026-12-20T10:30:00+01:00"};
        // The 10:17 minute began 30 seconds before the starting time, so it no longer counts and
        // the first run is tomorrow's.
        QTest::newRow("the minute under way is past")
            << "17 10 * * *"
            << QStringList{"2026-12-19T10:17:00+01:00", "2026-12-20T10:17:00+01:00",
                           "2026-12-21T10:17:00+01:00"};
        // With both day fields restricted, a day matching either one runs: the 21st and 28th are
        // Mondays, while 1 January 2027 is a Friday and qualifies by its date alone.
        QTest::newRow("day of month or day of week, either")
            << "0 0 1 * MON"
            << QStringList{"2026-12-21T00:00:00+01:00", "2026-12-28T00:00:00+01:00",
                           "2027-01-01T00:00:00+01:00"};
        QTest::newRow("last day") << "0 0 L * *"
                                  << QStringList{"2026-12-31T00:00:00+01:00",
                                                 "2027-01-31T00:00:00+01:00",
                                                 "2027-02-28T00:00:00+01:00"};
        // 31 January and 28 February 2027 are both Sundays, so the run moves back to the Friday,
        // the 29th and the 26th. 31 December is a Thursday and stays.
        QTest::newRow("last weekday")
            << "0 0 LW * *"
            << QStringList{"2026-12-31T00:00:00+01:00", "2027-01-29T00:00:00+01:00",
                           "2027-02-26T00:00:00+01:00"};
        // 2 January 2027 is a Saturday, hence the 1st; 2 February is a Tuesday and needs no shift.
        QTest::newRow("weekday nearest a Saturday is the Friday before")
            << "0 0 2W * *"
            << QStringList{"2027-01-01T00:00:00+01:00", "2027-02-02T00:00:00+01:00"};
        QTest::newRow("last Friday")
            << "0 0 * * 5L"
            << QStringList{"2026-12-25T00:00:00+01:00", "2027-01-29T00:00:00+01:00",
                           "2027-02-26T00:00:00+01:00"};
        // December's second Monday, the 14th, has already passed, so the first run falls in
        // January, whose Mondays start on the 4th.
        QTest::newRow("second Monday")
            << "0 0 * * 1#2"
            << QStringList{"2027-01-11T00:00:00+01:00", "2027-02-08T00:00:00+01:00"};
        QTest::newRow("7 is Sunday")
            << "0 0 * * 7" << QStringList{"2026-12-20T00:00:00+01:00", "2026-12-27T00:00:00+01:00"};
        // Friday to Sunday. Folding 7 into 0 before reading the range would turn it into a
        // backwards 5-0. Midnight on Friday the 18th is past, so Saturday comes first.
        QTest::newRow("a range up to 7")
            << "0 0 * * 5-7"
            << QStringList{"2026-12-19T00:00:00+01:00", "2026-12-20T00:00:00+01:00",
                           "2026-12-25T00:00:00+01:00"};
        QTest::newRow("month and day names, lower case")
            << "0 12 * jan-feb sun"
            << QStringList{"2027-01-03T12:00:00+01:00", "2027-01-10T12:00:00+01:00"};
        // The step counts from the start of the range, giving hours 8, 10 and 12. From 10:17:30
        // that leaves 10:45, then both minutes of hour 12.
        QTest::newRow("a list with a stepped range")
            << "0,45 8-12/2 * * *"
            << QStringList{"2026-12-18T10:45:00+01:00", "2026-12-18T12:00:00+01:00",
                           "2026-12-18T12:45:00+01:00"};
        // The fields are each in range, so this parses; the search for a date must still end and
        // return nothing.
        QTest::newRow("never: 30 February") << "0 0 30 2 *" << QStringList{};
    }
    void next() {
        QFETCH(QString, fields);
        QFETCH(QStringList, runs);
        QString error;
        const std::optional<cron::Expression> e = cron::Expression::parse(fieldsOf(fields), &error);
        QVERIFY2(e, qPrintable(error));
        const QDateTime after =
            QDateTime::fromString(QStringLiteral("2026-12-18T10:17:30+01:00"), Qt::ISODate);
        QStringList got;
        // An empty expectation asks for three runs, since asking for none would return an empty
        // list whatever the fields say.
        for (const QDateTime& at : e->next(after, int(runs.size()) + (runs.isEmpty() ? 3 : 0)))
            got << at.toString(Qt::ISODate);
        // Compared as text so that the offset counts too; two QDateTime values for the same
        // instant are equal even when their offsets differ.
        QCOMPARE(got, runs);
        // The evaluator must agree with itself: each time that next() lists has to satisfy
        // matches() as well.
        for (const QString& run : runs)
            QVERIFY(e->matches(QDateTime::fromString(run, Qt::ISODate)));
    }

    void unreadable_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("field");
        QTest::newRow("minute 60") << "60 * * * *"
                                   << "minute";
        QTest::newRow("step 0") << "*/0 * * * *"
                                << "minute";
        QTest::newRow("hour 24") << "0 24 * * *"
                                 << "hour";
        QTest::newRow("backwards range") << "0 5-1 * * *"
                                         << "hour";
        QTest::newRow("open range") << "0 1- * * *"
                                    << "hour";
        QTest::newRow("day 32") << "0 0 32 * *"
                                << "day of month";
        QTest::newRow("month 13") << "0 0 * 13 *"
                                  << "month";
        // Only the short names are read, in either case: "jan" passes in next_data, the full word
        // does not.
        QTest::newRow("month name wrong") << "0 0 * JANUARY *"
                                          << "month";
        QTest::newRow("weekday 8") << "0 0 * * 8"
                                   << "day of week";
        QTest::newRow("sixth Monday") << "0 0 * * 1#6"
                                      << "day of week";
        // Splits into six parts, so "every" lands in minute and "day" in hour; the error names the
        // first field that fails.
        QTest::newRow("words") << "every day * * * *"
                               << "minute";
        QTest::newRow("empty field") << "0  * * *"
                                     << "hour";
    }
    void unreadable() {
        QFETCH(QString, fields);
        QFETCH(QString, field);
        QString error;
        QVERIFY(!cron::Expression::parse(fieldsOf(fields), &error));
        // The whole sentence is compared, so rewording the parser's message means changing it here
        // too.
        QCOMPARE(error, QStringLiteral("The %1 field cannot be read.").arg(field));
    }

    void describe_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("words");
        QTest::newRow("every minute") << "* * * * *"
                                      << "Every minute";
        QTest::newRow("every 5 minutes") << "*/5 * * * *"
                                         << "Every 5 minutes";
        QTest::newRow("hourly") << "30 * * * *"
                                << "Every hour at :30";
        QTest::newRow("every 6 hours") << "0 */6 * * *"
                                       << "Every 6 hours at :00";
        QTest::newRow("daily") << "0 4 * * *"
                               << "Every day at 04:00";
        QTest::newRow("weekly") << "0 4 * * 1"
                                << "Every Monday at 04:00";
        QTest::newRow("Sunday as 7") << "5 23 * * 7"
                                     << "Every Sunday at 23:05";
        QTest::newRow("weekdays") << "30 18 * * 1-5"
                                  << "Weekdays at 18:30";
        QTest::newRow("monthly") << "0 0 1 * *"
                                 << "On day 1 of the month at 00:00";
        QTest::newRow("last day") << "0 0 L * *"
                                  << "On the last day of the month at 00:00";
        // These fields parse, but describe() has no wording for them and hands back the five
        // fields joined by single spaces.
        QTest::newRow("both day fields: as written") << "0 4 1-7 * MON"
                                                     << "0 4 1-7 * MON";
        QTest::newRow("one month: as written") << "0 4 * 6 *"
                                               << "0 4 * 6 *";
        // Unlike parse(), describe() reports no error for a field out of range; the text comes
        // back unchanged.
        QTest::newRow("unreadable: as written") << "99 4 * * *"
                                                << "99 4 * * *";
    }
    void describe() {
        QFETCH(QString, fields);
        QTEST(cron::describe(fieldsOf(fields)), "words");
    }

    // Every preset reads, and says what its name says.
    void presets() {
        // A preset's name must equal the words describe() produces for its fields, so changing
        // that wording or adding a preset means keeping the two in step.
        for (const cron::Preset& preset : cron::presets()) {
            QVERIFY2(cron::Expression::parse(preset.fields), qPrintable(preset.name));
            QCOMPARE(cron::describe(preset.fields), preset.name);
        }
    }
};

QTEST_GUILESS_MAIN(TestCron)
#include "tst_cron.moc"
