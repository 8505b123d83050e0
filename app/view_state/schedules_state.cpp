/*
 * Holds a server's schedules with what is learned about its panel, and words them for display.
 * setSchedules replaces the list and reads the panel's UTC offset from its timestamps. Passed to
 * nextRuns, that offset sets the clock on which cron times are worked out before they are turned
 * into local time. The wording methods are static and depend only on their arguments.
 */
#include "view_state/schedules_state.h"

#include "core/text.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

void SchedulesState::setSchedules(std::vector<VantorSchedule> schedules) {
    _schedules = std::move(schedules);
    // The first valid time that carries a fixed offset decides, a schedule's next run being tried
    // before its last. If there is none, the offset learned earlier stays.
    for (const VantorSchedule& s : _schedules)
        for (const QDateTime* at : {&s.nextRun(), &s.lastRun()})
            if (at->isValid() && at->timeSpec() == Qt::OffsetFromUTC) {
                _panelOffset = at->offsetFromUtc();
                return;
            }
}

const VantorSchedule* SchedulesState::schedule(std::int64_t id) const {
    // The pointer returned leads into _schedules, so it must not be kept across a setSchedules
    // call.
    for (const VantorSchedule& s : _schedules)
        if (s.id() == id)
            return &s;
    return nullptr;
}

void SchedulesState::learnTaskLimit(const QString& message) {
    // A limit of 0 is accepted and makes canAddTask refuse every schedule; a message without a
    // number, or with a negative one, changes nothing.
    if (const std::optional<int> limit = schedules::taskLimitIn(message); limit && *limit >= 0)
        _taskLimit = *limit;
}

QString SchedulesState::cronText(const VantorSchedule& schedule) {
    return cron::describe(schedule.cron());
}

QString SchedulesState::statusText(const VantorSchedule& schedule) {
    // Processing is tested first, so a schedule that is running says so even when it is inactive.
    QString text = schedule.processing() ? QStringLiteral("Running\u2026")
                   : schedule.active()   ? QStringLiteral("Active")
                                         : QStringLiteral("Inactive");
    if (schedule.onlyWhenOnline())
        text += QStringLiteral(", only while online");
    return text;
}

QString SchedulesState::whenText(const QDateTime& at, const QDateTime& now) {
    if (!at.isValid())
        return QStringLiteral("never");
    // Negative for a time in the past: 09:30 seen at 12:00 gives -9000, and 9000 / 3600 rounds
    // down to "2 h ago". Exactly now is 0 and counts as ahead, "in under a minute".
    const qint64 s = now.secsTo(at);
    const qint64 away = s < 0 ? -s : s;
    QString amount;
    if (away < 60)
        return s < 0 ? QStringLiteral("just now") : QStringLiteral("in under a minute");
    if (away < 3600)
        amount = QStringLiteral("%1 min").arg(away / 60);
    else if (away < 86400)
        amount = QStringLiteral("%1 h").arg(away / 3600);
    else
        return QLocale::c().toString(at.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
    return s < 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

QString SchedulesState::actionText(const QString& action) {
    if (action == u"command")
        return QStringLiteral("Send command");
    if (action == u"power")
        return QStringLiteral("Power action");
    if (action == u"backup")
        return QStringLiteral("Create backup");
    return outsideLine(action);
}

QString SchedulesState::payloadText(const VantorTask& task) {
    if (task.action() == u"backup") {
        QStringList ignored;
        // Blank lines are dropped, so "logs/", an empty line and "cache/" give "Ignores: logs/,
        // cache/", and a payload of nothing but line breaks reads "Everything".
        for (const QString& line : task.payload().split(QLatin1Char('\n')))
            if (!trimWhite(line).isEmpty())
                ignored << outsideLine(trimWhite(line));
        return ignored.isEmpty() ? QStringLiteral("Everything")
                                 : QStringLiteral("Ignores: ") + ignored.join(QStringLiteral(", "));
    }
    return outsideLine(task.payload());
}

std::vector<QDateTime> SchedulesState::nextRuns(const cron::Fields& fields, const QDateTime& now,
                                                int panelOffset, int count, QString* error) {
    const std::optional<cron::Expression> e = cron::Expression::parse(fields, error);
    if (!e)
        return {};
    // The fields mean hours on the panel's clock, so now is moved there first: with an offset of
    // 7200, a run at 04:00 is 02:00 UTC.
    std::vector<QDateTime> runs = e->next(now.toTimeZone(QTimeZone(panelOffset)), count);
    for (QDateTime& at : runs)
        at = at.toLocalTime();
    return runs;
}
