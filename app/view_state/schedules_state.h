#pragma once

// The Schedules tab's memory and its words, without widgets: the server's schedules, the
// panel's offset from UTC (its cron runs on the panel's clock), and the task limit as far as it
// is known.

#include "core/schedules.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class SchedulesState {
public:
    const std::vector<VantorSchedule>& schedules() const { return _schedules; }
    void setSchedules(std::vector<VantorSchedule> schedules);
    const VantorSchedule* schedule(std::int64_t id) const;

    // Seconds ahead of UTC of the panel's clock, from the offset its timestamps carry; 0 until
    // one has been seen.
    int panelOffset() const { return _panelOffset; }

    // The panel's limit of tasks per schedule: 10 unless a refusal named another.
    int taskLimit() const { return _taskLimit; }
    // Takes the limit from a refusal's message, when it names one.
    void learnTaskLimit(const QString& message);
    bool canAddTask(const VantorSchedule& schedule) const {
        return int(schedule.tasks().size()) < _taskLimit;
    }

    // "Every day at 04:00" (the fields as written where words do not fit).
    static QString cronText(const VantorSchedule& schedule);
    // "Active", "Inactive", "Running…"; ", only while online" added when set.
    static QString statusText(const VantorSchedule& schedule);
    // "never", "in 5 min", "3 h ago", past a day the date and time in the user's zone.
    static QString whenText(const QDateTime& at, const QDateTime& now);
    // "Send command", "Power action", "Create backup"; the raw action otherwise.
    static QString actionText(const QString& action);
    // "say Restarting…", "restart", "Ignores: logs/, cache/" for a backup's ignored paths, or
    // "Everything" when it ignores nothing.
    static QString payloadText(const VantorTask& task);

    // The next `count` runs of `fields` after `now`, evaluated on the panel's clock
    // (`panelOffset`) and given in the user's local time; nothing with `error` set when the
    // fields cannot be read.
    static std::vector<QDateTime> nextRuns(const cron::Fields& fields, const QDateTime& now,
                                           int panelOffset, int count, QString* error = nullptr);

private:
    std::vector<VantorSchedule> _schedules;
    int _panelOffset = 0;
    int _taskLimit = schedules::kDefaultTaskLimit;
};
