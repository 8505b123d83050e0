/*
 * Parses five cron fields into bit sets and finds the next minute that satisfies them. parse()
 * refuses the whole expression as soon as one field is unreadable or out of range, so next() works
 * on checked values. next() walks days, then hours, then minutes, and asks dayMatches() whether a
 * day counts. Weekdays run from 0 for Sunday to 6 throughout, and a 7 is folded to 0 while
 * parsing.
 */
#include "cron_eval.h"

#include <QStringList>
#include <QTimeZone>

namespace sim {

namespace {

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const kWeekdays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// A number or, where the field has them, a name; -1 when it is neither.
int value(const QString& text, const char* const* names, int count, int firstName) {
    bool ok = false;
    const int n = text.toInt(&ok);
    // The range is not checked here. Callers compare the result with their limits, and the -1 for
    // unreadable text falls below each of them.
    if (ok) {
        return n;
    }
    for (int i = 0; names && i < count; ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            return firstName + i;
        }
    }
    return -1;
}

// One comma-separated item of a plain field ("*", "*/5", "1-10/2", "MON-FRI", "7") into `bits`.
template <std::size_t N>
bool item(const QString& text, int lo, int hi, const char* const* names, int count, int firstName,
          std::bitset<N>& bits) {
    QString range = text;
    int step = 1;
    // The step is taken off first, so what remains is a star, a range or a single value.
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0) {
        bool ok = false;
        step = text.mid(slash + 1).toInt(&ok);
        if (!ok || step < 1) {
            return false;
        }
        range = text.left(slash);
    }
    int from = lo, to = hi;
    if (range == QLatin1String("*") || range == QLatin1String("?")) {
        // the whole field
    } else if (const qsizetype dash = range.indexOf(QLatin1Char('-')); dash > 0) {
        from = value(range.left(dash), names, count, firstName);
        to = value(range.mid(dash + 1), names, count, firstName);
    } else {
        from = value(range, names, count, firstName);
        // "5/15" runs from 5 to the end of the field.
        to = text.contains(QLatin1Char('/')) ? hi : from;
    }
    // Checked before any bit is set, because bitset::set throws for a position it does not have. A
    // range that runs backwards, such as "22-2", is refused rather than wrapped round.
    if (from < lo || to > hi || from > to) {
        return false;
    }
    // "1-10/2" sets 1, 3, 5, 7 and 9. A step wider than the range sets just its first value.
    for (int v = from; v <= to; v += step) {
        bits.set(std::size_t(v));
    }
    return true;
}

// Reads a comma-separated list, each item adding its bits to the same set. A blank field splits
// into one empty item, so it is refused just like the gap in "1,,2".
template <std::size_t N>
bool plain(const QString& field, int lo, int hi, std::bitset<N>& bits,
           const char* const* names = nullptr, int count = 0, int firstName = 0) {
    const QStringList parts = field.trimmed().split(QLatin1Char(','));
    for (const QString& p : parts) {
        if (p.isEmpty() || !item(p, lo, hi, names, count, firstName, bits)) {
            return false;
        }
    }
    return true;
}

bool restricted(const QString& field) {
    const QString f = field.trimmed();
    return f != QLatin1String("*") && f != QLatin1String("?");
}

} // namespace

std::optional<CronExpression> CronExpression::parse(const QString& minute, const QString& hour,
                                                    const QString& dayOfMonth, const QString& month,
                                                    const QString& dayOfWeek) {
    CronExpression c;
    if (!plain(minute, 0, 59, c._minutes) || !plain(hour, 0, 23, c._hours) ||
        !plain(month, 1, 12, c._months, kMonths, 12, 1)) {
        return std::nullopt;
    }
    for (const QString& raw : dayOfMonth.trimmed().split(QLatin1Char(','))) {
        const QString p = raw.toUpper();
        // "L" and "LW" are tested before the general W ending, which would try to read the "L" of
        // "LW" as a number and refuse it.
        if (p == QLatin1String("L")) {
            c._lastDay = true;
        } else if (p == QLatin1String("LW")) {
            c._lastWeekday = true;
        } else if (p.endsWith(QLatin1Char('W'))) {
            bool ok = false;
            const int d = p.chopped(1).toInt(&ok);
            if (!ok || d < 1 || d > 31) {
                return std::nullopt;
            }
            c._nearest.set(std::size_t(d));
        } else if (p.isEmpty() || !item(p, 1, 31, nullptr, 0, 0, c._days)) {
            return std::nullopt;
        }
    }
    for (const QString& raw : dayOfWeek.trimmed().split(QLatin1Char(','))) {
        const QString p = raw.toUpper();
        if (const qsizetype hash = p.indexOf(QLatin1Char('#')); hash > 0) {
            const int d = value(p.left(hash), kWeekdays, 7, 0);
            bool ok = false;
            const int n = p.mid(hash + 1).toInt(&ok);
            if (d < 0 || d > 7 || !ok || n < 1 || n > 5) {
                return std::nullopt;
            }
            // "5#2" sets bit 5 * 6 + 2 = 32. The highest, "6#5", is 41 and just fits the 42 bits;
            // n starts at 1, so bit 0 of each group of six stays unset.
            c._nth.set(std::size_t((d % 7) * 6 + n));
        } else if (p.size() > 1 && p.endsWith(QLatin1Char('L'))) {
            // Takes "5L" and "FRIL" alike. A bare "L" is too short for this branch and is refused
            // by item() below.
            const int d = value(p.chopped(1), kWeekdays, 7, 0);
            if (d < 0 || d > 7) {
                return std::nullopt;
            }
            c._lastOf.set(std::size_t(d % 7));
        } else {
            // Eight bits, since 0 and 7 are both accepted before folding. "5-7" therefore gives
            // Friday to Sunday, whereas "FRI-SUN" is refused because SUN reads as 0.
            std::bitset<8> days;
            if (p.isEmpty() || !item(p, 0, 7, kWeekdays, 7, 0, days)) {
                return std::nullopt;
            }
            for (std::size_t d = 0; d < 8; ++d) {
                if (days.test(d)) {
                    c._weekdays.set(d % 7); // 7 is Sunday as well
                }
            }
        }
    }
    c._dayRestricted = restricted(dayOfMonth);
    c._weekdayRestricted = restricted(dayOfWeek);
    return c;
}

bool CronExpression::monthDayMatches(const QDate& d) const {
    const int last = d.daysInMonth();
    if (_days.test(std::size_t(d.day())) || (_lastDay && d.day() == last)) {
        return true;
    }
    const auto weekday = [](const QDate& x) { return x.dayOfWeek() <= 5; };
    // Steps back from the month's end to a weekday: if the 31st is a Sunday, the match is Friday
    // the 29th.
    if (_lastWeekday) {
        QDate w(d.year(), d.month(), last);
        while (!weekday(w)) {
            w = w.addDays(-1);
        }
        if (w == d) {
            return true;
        }
    }
    for (int n = 1; n <= 31; ++n) {
        // A day the month does not have is skipped, so "31W" matches nothing in a 30-day month.
        if (!_nearest.test(std::size_t(n)) || n > last) {
            continue;
        }
        // The weekday nearest the day, without leaving the month.
        QDate w(d.year(), d.month(), n);
        // A Saturday moves to Friday and a Sunday to Monday. At the edges that would leave the
        // month, so Saturday the 1st moves to Monday the 3rd, and a Sunday on the last day moves
        // back to Friday.
        if (w.dayOfWeek() == 6) {
            w = n == 1 ? w.addDays(2) : w.addDays(-1);
        } else if (w.dayOfWeek() == 7) {
            w = n == last ? w.addDays(-2) : w.addDays(1);
        }
        if (w == d) {
            return true;
        }
    }
    return false;
}

bool CronExpression::weekDayMatches(const QDate& d) const {
    const int wd = d.dayOfWeek() % 7; // Qt: Monday 1 … Sunday 7
    if (_weekdays.test(std::size_t(wd))) {
        return true;
    }
    // The last such weekday is the one with no room for another a week later: in a 31-day month,
    // days 25 to 31.
    if (_lastOf.test(std::size_t(wd)) && d.day() + 7 > d.daysInMonth()) {
        return true;
    }
    // Days 1 to 7 give 1, 8 to 14 give 2, and 29 to 31 give 5. Friday the 10th thus tests bit 5 *
    // 6 + 2 = 32.
    const int nth = (d.day() - 1) / 7 + 1;
    return _nth.test(std::size_t(wd * 6 + nth));
}

bool CronExpression::dayMatches(const QDate& d) const {
    // An open day field has all its bits set, so joining it with "or" would match every day. For
    // that reason only restricted fields are consulted.
    if (_dayRestricted && _weekdayRestricted) {
        return monthDayMatches(d) || weekDayMatches(d);
    }
    if (_dayRestricted) {
        return monthDayMatches(d);
    }
    if (_weekdayRestricted) {
        return weekDayMatches(d);
    }
    return true;
}

std::optional<QDateTime> CronExpression::next(const QDateTime& after) const {
    // Moves on to the next whole minute even when `after` lies exactly on one: 12:00:00 and
    // 12:00:59.500 both give 12:01. Passing a result back in therefore never returns it again.
    const QDateTime start =
        after.addSecs(60 - after.time().second()).addMSecs(-after.time().msec());
    QDate day = start.date();
    // Leap days and rare weekday coincidences come round within a few decades.
    for (int i = 0; i < 366 * 30; ++i, day = day.addDays(1)) {
        if (!_months.test(std::size_t(day.month())) || !dayMatches(day)) {
            continue;
        }
        // Only the first day starts part-way, and on it only the first hour. From 14:31 with hours
        // "14,15" and minute "0", hour 14 is searched from minute 31 without a hit, then hour 15
        // from 0, giving 15:00.
        const bool first = day == start.date();
        for (int h = first ? start.time().hour() : 0; h < 24; ++h) {
            if (!_hours.test(std::size_t(h))) {
                continue;
            }
            const int m0 = first && h == start.time().hour() ? start.time().minute() : 0;
            for (int m = m0; m < 60; ++m) {
                if (_minutes.test(std::size_t(m))) {
                    // The fields are read as wall-clock time in the time zone of `after`, so the
                    // caller chooses the zone.
                    return QDateTime(day, QTime(h, m), after.timeZone());
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace sim
