/*
 * Reads five cron fields into bit sets and short lists, tests minutes against them, searches for
 * coming runs and puts common schedules into words. Expression::parse upper-cases each field and
 * splits it at commas; plain items become bits, while day items that depend on the month are kept
 * apart and worked out per date in dayMatches. Both matches and next rely on dayMatches, so the
 * two agree on which days run. describe takes a separate path: it looks at the field texts without
 * building an Expression and falls back to them when no phrase fits.
 */
#include "cron.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace cron {

namespace {

// Position plus one is the month's number. The names are upper case because number compares
// exactly; callers that allow names upper-case the text first.
const std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// Position is the weekday's number with Sunday as 0, the numbering that _weekdays uses.
const std::array<const char*, 7> kWeekdays = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
const std::array<const char*, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

enum class Names { none, months, weekdays };

// Reads one value: a name if `names` allows it, otherwise digits. The range is not checked here;
// callers compare the result with their own bounds.
std::optional<int> number(const QString& text, Names names) {
    if (names == Names::months)
        for (size_t i = 0; i < kMonths.size(); ++i)
            if (text == QLatin1String(kMonths[i]))
                return int(i) + 1;
    if (names == Names::weekdays)
        for (size_t i = 0; i < kWeekdays.size(); ++i)
            if (text == QLatin1String(kWeekdays[i]))
                return int(i);
    // At most four digits keeps the value to 9999, so toInt cannot overflow.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    // toInt alone would also take a sign or surrounding spaces.
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return text.toInt();
}

// One field of plain items into `bits` (value v at bit v). False when an item cannot be read or
// leaves [low, high].
template <size_t N>
bool readItems(const QStringList& items, int low, int high, Names names, std::bitset<N>& bits) {
    for (const QString& item : items) {
        QString range = item;
        int step = 1;
        if (const qsizetype slash = item.indexOf(u'/'); slash >= 0) {
            const std::optional<int> s = number(item.mid(slash + 1), Names::none);
            // A step of 0 would keep the loop below from ending.
            if (!s || *s < 1)
                return false;
            step = *s;
            range = item.left(slash);
        }
        int from = low, to = high;
        if (range != u"*" && range != u"?") {
            const qsizetype dash = range.indexOf(u'-');
            const std::optional<int> a = number(dash >= 0 ? range.left(dash) : range, names);
            const std::optional<int> b =
                dash >= 0 ? number(range.mid(dash + 1), names) : std::optional<int>();
            // A dash needs a value on both sides: "5-" and "-5" leave an empty half, which number
            // refuses.
            if (!a || (dash >= 0 && !b))
                return false;
            from = *a;
            // A lone value with a step runs on to the top of the field: "5/15" in minutes gives 5,
            // 20, 35 and 50, while "5" gives only itself. The slash is looked for in `item`
            // because `range` has already lost it.
            to = dash >= 0 ? *b : (item.contains(u'/') ? high : *a);
        }
        // Ranges do not wrap, so "22-2" is refused. The bounds also keep bits.set from throwing,
        // as `high` is below N in each call.
        if (from < low || to > high || from > to)
            return false;
        for (int v = from; v <= to; v += step)
            bits.set(size_t(v));
    }
    return true;
}

bool restricted(const QString& field) {
    return field != u"*" && field != u"?";
}

// Qt counts Monday as 1 and Sunday as 7; a month ending on Sunday the 31st gives Friday the 29th.
QDate lastWeekdayOf(const QDate& date) {
    QDate last(date.year(), date.month(), date.daysInMonth());
    if (last.dayOfWeek() == 6)
        return last.addDays(-1);
    if (last.dayOfWeek() == 7)
        return last.addDays(-2);
    return last;
}

// The weekday nearest the `day`th of the month of `date`, never leaving that month.
std::optional<QDate> nearestWeekday(const QDate& date, int day) {
    // Day 31 in a 30-day month gives nothing rather than sliding to the 30th.
    if (day > date.daysInMonth())
        return std::nullopt;
    QDate target(date.year(), date.month(), day);
    // Saturday the 1st goes forward to Monday the 3rd, since the Friday before is in the previous
    // month.
    if (target.dayOfWeek() == 6)
        return day == 1 ? target.addDays(2) : target.addDays(-1);
    // Sunday the 31st goes back to Friday the 29th, since the Monday after is in the next month.
    if (target.dayOfWeek() == 7)
        return day == date.daysInMonth() ? target.addDays(-2) : target.addDays(1);
    return target;
}

QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Gives a value only when the whole field is one number or allowed name in range. Lists, ranges,
// steps and "*" give nothing, which is how describe tells a fixed time from a pattern.
std::optional<int> single(const QString& field, int low, int high, Names names) {
    const std::optional<int> v = number(field.trimmed().toUpper(), names);
    if (!v || *v < low || *v > high)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<Expression> Expression::parse(const Fields& fields, QString* error) {
    Expression e;
    const auto fail = [error](const char* field) {
        if (error)
            *error = QStringLiteral("The %1 field cannot be read.").arg(QLatin1String(field));
        return std::nullopt;
    };
    const auto items = [](const QString& field) { return field.trimmed().toUpper().split(u','); };
    if (!readItems(items(fields.minute), 0, 59, Names::none, e._minutes))
        return fail("minute");
    if (!readItems(items(fields.hour), 0, 23, Names::none, e._hours))
        return fail("hour");
    if (!readItems(items(fields.month), 1, 12, Names::months, e._months))
        return fail("month");

    // The L and W items name different dates from month to month, so they cannot become fixed
    // bits; only what is left in `plain` goes through readItems.
    QStringList plain;
    for (const QString& item : items(fields.dayOfMonth)) {
        if (item == u"L") {
            e._lastDay = true;
        } else if (item == u"LW") {
            // Tested before the general W case, where "L" would be read as a number and refused.
            e._lastWeekday = true;
        } else if (item.endsWith(u'W')) {
            const std::optional<int> day = number(item.chopped(1), Names::none);
            if (!day || *day < 1 || *day > 31)
                return fail("day of month");
            e._nearestWeekday.push_back(*day);
        } else {
            plain << item;
        }
    }
    if (!plain.isEmpty() && !readItems(plain, 1, 31, Names::none, e._days))
        return fail("day of month");

    plain.clear();
    for (const QString& item : items(fields.dayOfWeek)) {
        if (const qsizetype hash = item.indexOf(u'#'); hash >= 0) {
            const std::optional<int> day = number(item.left(hash), Names::weekdays);
            const std::optional<int> nth = number(item.mid(hash + 1), Names::none);
            // A weekday falls at most five times in a month.
            if (!day || *day > 7 || !nth || *nth < 1 || *nth > 5)
                return fail("day of week");
            e._nthWeekday.emplace_back(*day % 7, *nth);
        } else if (item.size() > 1 && item.endsWith(u'L')) {
            const std::optional<int> day = number(item.chopped(1), Names::weekdays);
            if (!day || *day > 7)
                return fail("day of week");
            e._lastOfWeekday.push_back(*day % 7);
        } else {
            plain << item;
        }
    }
    // Sunday is 0 and 7 alike.
    std::bitset<8> weekdays;
    if (!plain.isEmpty() && !readItems(plain, 0, 7, Names::weekdays, weekdays))
        return fail("day of week");
    // "6-7" sets bits 6 and 7 and ends as Saturday and Sunday.
    for (size_t d = 0; d < 7; ++d)
        e._weekdays[d] = weekdays[d] || (d == 0 && weekdays[7]);

    // Kept beside the bits because "*" and "1-31" set the same ones, yet only the second counts as
    // restricted in dayMatches.
    e._dayRestricted = restricted(fields.dayOfMonth.trimmed());
    e._weekdayRestricted = restricted(fields.dayOfWeek.trimmed());
    return e;
}

bool Expression::dayMatches(const QDate& date) const {
    // Qt's Sunday, 7, becomes 0 to fit _weekdays.
    const int weekday = date.dayOfWeek() % 7;
    bool day = _days.test(size_t(date.day())) || (_lastDay && date.day() == date.daysInMonth()) ||
               (_lastWeekday && date == lastWeekdayOf(date));
    for (int n : _nearestWeekday)
        day = day || nearestWeekday(date, n) == date;
    bool inWeek = _weekdays.test(size_t(weekday));
    // The last such weekday has no other a week later in the month: with 31 days the 25th passes
    // (32 > 31) and the 24th does not.
    for (int d : _lastOfWeekday)
        inWeek = inWeek || (d == weekday && date.day() + 7 > date.daysInMonth());
    // Days 1 to 7 are the first of their weekday, 8 to 14 the second: the 14th gives 13 / 7 + 1 =
    // 2.
    for (const auto& [d, nth] : _nthWeekday)
        inWeek = inWeek || (d == weekday && (date.day() - 1) / 7 + 1 == nth);
    // The either-or applies only here. With one field restricted, the other's "*" has all its bits
    // set and would match every date.
    if (_dayRestricted && _weekdayRestricted)
        return day || inWeek;
    if (_dayRestricted)
        return day;
    if (_weekdayRestricted)
        return inWeek;
    return true;
}

bool Expression::matches(const QDateTime& local) const {
    const QDate date = local.date();
    const QTime time = local.time();
    return _months.test(size_t(date.month())) && dayMatches(date) &&
           _hours.test(size_t(time.hour())) && _minutes.test(size_t(time.minute()));
}

// Walks dates, then hours, then minutes, passing over a whole day or hour when its bit is unset.
// Each loop checks the count, so the search stops at the last result wanted.
std::vector<QDateTime> Expression::next(const QDateTime& after, int count) const {
    std::vector<QDateTime> out;
    if (count <= 0 || !after.isValid())
        return out;
    const QTimeZone zone = after.timeZone();
    // The minute after `after`'s, in its own zone.
    const QDateTime start =
        QDateTime(after.date(), QTime(after.time().hour(), after.time().minute()), zone)
            .addSecs(60);
    // For `after` at 10:17:40 the start is 10:18, so the minute `after` lies in is left out.
    const QDate first = start.date();
    // A 29 February can be eight years away, as from 2096 to 2104, and the end date is included.
    for (QDate date = first; date <= first.addYears(8) && int(out.size()) < count;
         date = date.addDays(1)) {
        if (!_months.test(size_t(date.month())) || !dayMatches(date))
            continue;
        for (int h = 0; h < 24 && int(out.size()) < count; ++h) {
            // Only the first date has a start time to respect; later dates begin at hour 0.
            if (!_hours.test(size_t(h)) || (date == first && h < start.time().hour()))
                continue;
            for (int m = 0; m < 60 && int(out.size()) < count; ++m) {
                if (!_minutes.test(size_t(m)) ||
                    (date == first && h == start.time().hour() && m < start.time().minute()))
                    continue;
                const QDateTime at(date, QTime(h, m), zone);
                // A time that the zone skips (a daylight-saving change) does not exist there.
                if (at.isValid() && at.time() == QTime(h, m))
                    out.push_back(at);
            }
        }
    }
    return out;
}

// Tries the broadest phrases first; later tests count on the earlier ones having returned.
QString describe(const Fields& f) {
    const QString raw = QStringList{f.minute, f.hour, f.dayOfMonth, f.month, f.dayOfWeek}
                            .join(QLatin1Char(' '))
                            .simplified();
    const auto isAny = [](const QString& field) { return !restricted(field.trimmed()); };
    const auto everyN = [](const QString& field) -> std::optional<int> {
        const QString t = field.trimmed();
        if (!t.startsWith(QLatin1String("*/")))
            return std::nullopt;
        const std::optional<int> n = number(t.mid(2), Names::none);
        return n && *n >= 1 ? n : std::nullopt;
    };
    const bool anyDay = isAny(f.dayOfMonth) && isAny(f.month) && isAny(f.dayOfWeek);

    if (anyDay && isAny(f.hour)) {
        if (isAny(f.minute))
            return QStringLiteral("Every minute");
        if (const auto n = everyN(f.minute))
            return *n == 1 ? QStringLiteral("Every minute")
                           : QStringLiteral("Every %1 minutes").arg(*n);
    }
    const std::optional<int> minute = single(f.minute, 0, 59, Names::none);
    if (!minute)
        return raw;
    if (anyDay && isAny(f.hour))
        return QStringLiteral("Every hour at :%1").arg(twoDigits(*minute));
    if (anyDay)
        if (const auto n = everyN(f.hour); n && *n > 1)
            return QStringLiteral("Every %1 hours at :%2").arg(*n).arg(twoDigits(*minute));
    const std::optional<int> hour = single(f.hour, 0, 23, Names::none);
    if (!hour || !isAny(f.month))
        return raw;
    const QString at = twoDigits(*hour) + QLatin1Char(':') + twoDigits(*minute);
    if (isAny(f.dayOfMonth)) {
        const QString dow = f.dayOfWeek.trimmed().toUpper();
        if (isAny(dow))
            return QStringLiteral("Every day at %1").arg(at);
        // The remainder lets 7 find Sunday's name at position 0.
        if (const auto d = single(dow, 0, 7, Names::weekdays))
            return QStringLiteral("Every %1 at %2").arg(QLatin1String(kWeekdayNames[*d % 7]), at);
        // Compared as text, so an equal set written "1,2,3,4,5" reads as the raw fields.
        if (dow == u"1-5" || dow == u"MON-FRI")
            return QStringLiteral("Weekdays at %1").arg(at);
        if (dow == u"0,6" || dow == u"6,0" || dow == u"SAT,SUN" || dow == u"SUN,SAT" ||
            dow == u"6,7" || dow == u"6-7")
            return QStringLiteral("Weekends at %1").arg(at);
        return raw;
    }
    // Day of month is restricted from here on; a restricted weekday beside it would add further
    // days that the phrases below do not mention.
    if (!isAny(f.dayOfWeek))
        return raw;
    if (f.dayOfMonth.trimmed().toUpper() == u"L")
        return QStringLiteral("On the last day of the month at %1").arg(at);
    if (const auto d = single(f.dayOfMonth, 1, 31, Names::none))
        return QStringLiteral("On day %1 of the month at %2").arg(*d).arg(at);
    return raw;
}

const std::vector<Preset>& presets() {
    // Each name is the text describe gives for its fields, so keep the two in step. Fields left
    // out keep their "*" default.
    static const std::vector<Preset> list = {
        {QStringLiteral("Every 5 minutes"), {QStringLiteral("*/5"), QStringLiteral("*")}},
        {QStringLiteral("Every hour at :00"), {QStringLiteral("0"), QStringLiteral("*")}},
        {QStringLiteral("Every 6 hours at :00"), {QStringLiteral("0"), QStringLiteral("*/6")}},
        {QStringLiteral("Every day at 04:00"), {QStringLiteral("0"), QStringLiteral("4")}},
        {QStringLiteral("Every Monday at 04:00"),
         {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("*"), QStringLiteral("*"),
          QStringLiteral("1")}},
        {QStringLiteral("On day 1 of the month at 00:00"),
         {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")}},
    };
    return list;
}

} // namespace cron
