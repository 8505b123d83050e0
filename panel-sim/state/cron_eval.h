#pragma once

// The panel's reading of a schedule's five cron fields: numbers and names (JAN, MON), `*`, `?`,
// `*/n`, ranges with steps, lists, and in the day fields `L`, `W` and `#`. When both day fields
// are restricted, a day that matches either runs. Evaluated in the panel's own time zone.

#include <QDateTime>
#include <QString>

#include <bitset>
#include <optional>

namespace sim {

class CronExpression {
public:
    // Nothing when a field cannot be read or holds a value out of its range.
    static std::optional<CronExpression> parse(const QString& minute, const QString& hour,
                                               const QString& dayOfMonth, const QString& month,
                                               const QString& dayOfWeek);
    // The first whole minute after `after`; nothing when the fields never meet (30 February).
    std::optional<QDateTime> next(const QDateTime& after) const;

private:
    bool dayMatches(const QDate& d) const;
    bool monthDayMatches(const QDate& d) const;
    bool weekDayMatches(const QDate& d) const;

    std::bitset<60> _minutes;
    std::bitset<24> _hours;
    std::bitset<13> _months;   // 1..12
    std::bitset<32> _days;     // 1..31
    std::bitset<32> _nearest;  // "15W": the weekday nearest the 15th
    bool _lastDay = false;     // "L"
    bool _lastWeekday = false; // "LW"
    std::bitset<7> _weekdays;  // 0 = Sunday
    std::bitset<7> _lastOf;    // "5L": the last Friday of the month
    std::bitset<7 * 6> _nth;   // "5#2": weekday * 6 + n
    bool _dayRestricted = false, _weekdayRestricted = false;
};

} // namespace sim
