#pragma once

// A schedule's five cron fields as the panel reads them: numbers and names (JAN, MON), `*`, `*/n`,
// ranges with steps, lists, and in the day fields `L` (last day; `5L` the last Friday), `W`
// (`15W` the weekday nearest the 15th, `LW` the last weekday) and `#` (`1#2` the second
// Monday). When day of month and day of week are both restricted, a day matching either runs.
// Evaluated here so that the editor can say when a schedule runs before it is saved.

#include <QDateTime>
#include <QString>

#include <bitset>
#include <optional>
#include <vector>

namespace cron {

struct Fields {
    QString minute = QStringLiteral("*");
    QString hour = QStringLiteral("*");
    QString dayOfMonth = QStringLiteral("*");
    QString month = QStringLiteral("*");
    QString dayOfWeek = QStringLiteral("*");
    friend bool operator==(const Fields&, const Fields&) = default;
};

class Expression {
public:
    // Nothing, with `error` naming the field, when a field cannot be read.
    static std::optional<Expression> parse(const Fields& fields, QString* error = nullptr);

    // Whether the schedule runs in the minute starting at `local` (a time in the zone the
    // expression is evaluated in; seconds are ignored).
    bool matches(const QDateTime& local) const;
    // The first `count` minutes after `after`, evaluated in the zone `after` carries (the
    // panel's offset, taken from its timestamps). Fewer when the expression never runs again
    // within eight years (30 February).
    std::vector<QDateTime> next(const QDateTime& after, int count) const;

private:
    bool dayMatches(const QDate& date) const;

    std::bitset<60> _minutes;
    std::bitset<24> _hours;
    std::bitset<32> _days;    // 1..31
    std::bitset<13> _months;  // 1..12
    std::bitset<7> _weekdays; // 0 = Sunday
    bool _dayRestricted = false;
    bool _weekdayRestricted = false;
    bool _lastDay = false;                        // L in day of month
    bool _lastWeekday = false;                    // LW
    std::vector<int> _nearestWeekday;             // nW
    std::vector<int> _lastOfWeekday;              // dL: the last such weekday of the month
    std::vector<std::pair<int, int>> _nthWeekday; // d#n
};

// What the fields mean, said briefly: "Every minute", "Every 5 minutes", "Every hour at :30",
// "Every day at 04:00", "Every Monday at 04:00", "Weekdays at 18:30", "On day 1 of the month at
// 00:00". Anything these do not cover reads as the fields themselves ("0 4 1-7 * MON").
QString describe(const Fields& fields);

// The presets offered when editing.
struct Preset {
    QString name;
    Fields fields;
};
const std::vector<Preset>& presets();

} // namespace cron
