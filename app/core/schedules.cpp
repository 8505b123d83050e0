/*
 * Reads schedules and tasks out of the panel's JSON, writes drafts back as request bodies, and
 * picks the useful parts out of refusals. Reading goes through the json_read helpers: each record
 * is unwrapped from its envelope first, and a schedule then builds its own tasks from the nested
 * relationship data. The drafts' toJson() tidies what was typed, and fieldErrors() supplies the
 * map that a ValidationError carries.
 */
#include "schedules.h"

#include "json_read.h"

#include <QRegularExpression>

#include <algorithm>

using namespace json_read;

namespace {

// Gives an invalid QDateTime both for absent text and for text that is not an ISO date, so callers
// need only test isValid().
QDateTime timeOf(const Json& source, std::string_view key) {
    const std::optional<QString> text = optionalText(source, key);
    return text ? QDateTime::fromString(*text, Qt::ISODateWithMs) : QDateTime();
}

} // namespace

VantorTask VantorTask::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorTask task;
    task._id = integer(source, "id");
    // Clamped while still 64 bits wide, so the narrowing to int cannot wrap: 3000000000 becomes
    // 1048576 and -5 becomes 0.
    task._sequence = int(std::clamp<std::int64_t>(integer(source, "sequence_id"), 0, 1 << 20));
    task._action = text(source, "action");
    task._payload = text(source, "payload");
    task._offset = int(std::clamp<std::int64_t>(integer(source, "time_offset"), 0, 1 << 20));
    task._queued = flagTrue(source, "is_queued");
    task._continueOnFailure = flagTrue(source, "continue_on_failure");
    return task;
}

VantorSchedule VantorSchedule::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorSchedule schedule;
    schedule._id = integer(source, "id");
    schedule._name = text(source, "name");
    const Json& cron = nested(source, "cron");
    // Filled by position, so this order must match the members of cron::Fields.
    schedule._cron = {
        text(cron, "minute", QStringLiteral("*")), text(cron, "hour", QStringLiteral("*")),
        text(cron, "day_of_month", QStringLiteral("*")), text(cron, "month", QStringLiteral("*")),
        text(cron, "day_of_week", QStringLiteral("*"))};
    schedule._active = flagTrue(source, "is_active");
    schedule._processing = flagTrue(source, "is_processing");
    schedule._onlyWhenOnline = flagTrue(source, "only_when_online");
    schedule._lastRun = timeOf(source, "last_run_at");
    schedule._nextRun = timeOf(source, "next_run_at");
    // The tasks sit under relationships.tasks.data; a data that is missing or no array leaves the
    // list empty, and items that are not objects are skipped.
    const Json& tasks = nested(nested(source, "relationships"), "tasks");
    if (const Json* data = field(tasks, "data"); data && data->is_array())
        for (const Json& task : *data)
            if (task.is_object())
                schedule._tasks.push_back(VantorTask::fromJson(task));
    // Listed in the order they were made; they run in sequence order.
    std::stable_sort(
        schedule._tasks.begin(), schedule._tasks.end(),
        [](const VantorTask& a, const VantorTask& b) { return a.sequence() < b.sequence(); });
    return schedule;
}

Json ScheduleDraft::toJson() const {
    return {{"name", name.toStdString()},
            {"minute", cron.minute.trimmed().toStdString()},
            {"hour", cron.hour.trimmed().toStdString()},
            {"day_of_month", cron.dayOfMonth.trimmed().toStdString()},
            {"month", cron.month.trimmed().toStdString()},
            {"day_of_week", cron.dayOfWeek.trimmed().toStdString()},
            {"is_active", active},
            {"only_when_online", onlyWhenOnline}};
}

Json TaskDraft::toJson() const {
    // The offset is held to 0..900 here whatever the editor left in it: 1000 goes out as 900, -5
    // as 0.
    Json body = {{"action", action.toStdString()},
                 {"payload", payload.toStdString()},
                 {"time_offset", std::clamp(offset, 0, schedules::kMaxOffsetSeconds)},
                 {"continue_on_failure", continueOnFailure}};
    // Left out rather than sent as null when no position was chosen.
    if (sequence)
        body["sequence_id"] = *sequence;
    return body;
}

namespace schedules {

std::optional<int> taskLimitIn(const QString& message) {
    // At most four digits, so toInt() cannot overflow; "more than 12 tasks" gives 12, while a
    // five-digit number does not match at all.
    static const QRegularExpression limit(QStringLiteral("more than (\\d{1,4}) tasks"));
    const QRegularExpressionMatch m = limit.match(message);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

QHash<QString, QString> fieldErrors(const Json& body) {
    QHash<QString, QString> out;
    const Json* errors = field(body, "errors");
    if (!errors || !errors->is_array())
        return out;
    for (const Json& error : *errors) {
        if (!error.is_object())
            continue;
        const QString source = text(nested(error, "meta"), "source_field");
        const QString detail = text(error, "detail");
        // The first message for a field wins: two errors for "minute" leave only the earlier one.
        // Entries lacking a field or a detail are dropped.
        if (!source.isEmpty() && !detail.isEmpty() && !out.contains(source))
            out.insert(source, detail);
    }
    return out;
}

} // namespace schedules
