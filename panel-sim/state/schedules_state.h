#pragma once

// The schedules resource: a server's cron schedules and their chains of tasks (a console
// command, a power signal or a backup, each waiting its offset after the one before), the
// panel's checks on what is saved, and a run: the first task at once, the rest on the panel's
// clock.

#include "failure.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace sim {

class PanelState;
struct Account;
struct Server;

struct Task {
    qint64 id = 0;
    int sequence = 1;
    QString action, payload;
    int offset = 0; // seconds after the task before it
    bool queued = false;
    bool continueOnFailure = false;
    QDateTime created, updated;
};

struct Schedule {
    qint64 id = 0;
    QString name;
    QString minute, hour, dayOfMonth, month, dayOfWeek;
    bool active = false, processing = false, onlyWhenOnline = false;
    std::optional<QDateTime> lastRun, nextRun;
    QDateTime created, updated;
    std::vector<Task> tasks; // in the order they were made
};

// The schedule of that id on the server, or the panel's 404: "not found for this server" when
// the id belongs to another server, the plain one when it is nobody's.
Result findSchedule(PanelState& state, Server& s, const QString& id, Schedule** found);
Result findTask(PanelState& state, Server& s, Schedule& schedule, const QString& id, Task** found);

// Create and update read the same body; both recompute next_run_at.
Result createSchedule(PanelState& state, Server& s, const Json& body, Schedule** created);
Result updateSchedule(PanelState& state, Schedule& schedule, const Json& body);
void deleteSchedule(Server& s, qint64 id);

Result createTask(PanelState& state, Server& s, Schedule& schedule, const Json& body,
                  Task** created);
Result updateTask(PanelState& state, Server& s, Schedule& schedule, Task& task, const Json& body);
// Closes the gap in the sequence.
void deleteTask(Schedule& schedule, qint64 id);

// Puts the scheduler's next look on the panel's clock (the next whole minute) unless it is there;
// it keeps looking every minute while any schedule exists.
void armScheduler(PanelState& state);

// "Run now": the first task inside the request (its failure is the answer), the later ones
// after their offsets while the schedule says it is processing.
Result runSchedule(PanelState& state, Server& s, Schedule& schedule);

} // namespace sim
