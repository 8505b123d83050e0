/*
 * Checks request bodies for schedules and tasks, stores them on a server and runs their task
 * chains on the panel's clock. A schedule starts either from the minute tick, which re-arms itself
 * while schedules exist, or from a direct run; both mark it processing and lead into one step
 * function. That step performs a task, finds the next by sequence number and queues it after its
 * offset, until the chain ends or a failure stops it. Work waiting on the clock holds ids, not
 * pointers, and looks its records up again, since they may be deleted meanwhile.
 */
#include "schedules_state.h"

#include "backups_state.h"
#include "cron_eval.h"
#include "panel_state.h"
#include "servers_state.h"

#include <algorithm>

namespace sim {

namespace {

// Null means the key is absent. A key sent with JSON null still gives a pointer, and the callers
// rely on that difference.
const Json* present(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// What the framework's middleware leaves of a value: strings trimmed, and an empty one null.
Json cleaned(const Json* v) {
    if (!v) {
        return Json();
    }
    if (v->is_string()) {
        const QString t = QString::fromStdString(v->get<std::string>()).trimmed();
        // A string of blanks counts as missing too, so "   " fails a required rule.
        return t.isEmpty() ? Json() : Json(t.toStdString());
    }
    return *v;
}

// PHP's (bool) cast, which is all the panel does to the flags: "false" is true.
bool truthy(const Json& v) {
    if (v.is_boolean()) {
        return v.get<bool>();
    }
    if (v.is_number()) {
        return v.get<double>() != 0.0;
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        return !s.empty() && s != "0";
    }
    return (v.is_array() || v.is_object()) && !v.empty();
}

// The framework's "boolean" rule.
bool booleanLike(const Json& v) {
    if (v.is_boolean()) {
        return true;
    }
    // Only whole 0 and 1 pass: 1.0 is refused, and so is the string "true".
    if (v.is_number_integer()) {
        return v.get<qint64>() == 0 || v.get<qint64>() == 1;
    }
    return v.is_string() && (v == "0" || v == "1");
}

// Also takes strings that hold a number, such as "15". For a string `out` is written even when the
// parse fails, so it means something only after a true return.
bool numeric(const Json& v, double* out) {
    if (v.is_number()) {
        *out = v.get<double>();
        return true;
    }
    if (v.is_string()) {
        bool ok = false;
        *out = QString::fromStdString(v.get<std::string>()).toDouble(&ok);
        return ok;
    }
    return false;
}

// Turns a field's key into the words used in messages: "day_of_month" becomes "day of month".
QString label(const char* field) {
    return QString::fromLatin1(field).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// The framework's size of a value under a size rule: the number itself when the field is
// numeric and the value a number, else its length.
double sizeOf(const Json& v, bool asNumber) {
    double n = 0;
    if (asNumber && numeric(v, &n)) {
        return n;
    }
    if (v.is_string()) {
        // Counts code points, not UTF-16 units, so an emoji that takes two QChars counts as one
        // character.
        return double(QString::fromStdString(v.get<std::string>()).toUcs4().size());
    }
    // Anything else is measured by its JSON text; true, for example, has size 4.
    return double(QString::fromStdString(v.dump()).size());
}

// Adds at most one error per field: the type is looked at only when there is a value.
void requiredString(Failure& f, const Json& body, const char* field) {
    const Json v = cleaned(present(body, field));
    if (v.is_null()) {
        f.add(QString::fromLatin1(field), QStringLiteral("required"),
              QStringLiteral("The %1 field is required.").arg(label(field)));
    } else if (!v.is_string()) {
        f.add(QString::fromLatin1(field), QStringLiteral("string"),
              QStringLiteral("The %1 must be a string.").arg(label(field)));
    }
}

// An absent flag passes, but one sent as null or as an empty string fails, because cleaning leaves
// null and null is not boolean-like.
void checkFlag(Failure& f, const Json& body, const char* field) {
    if (const Json* v = present(body, field); v && !booleanLike(cleaned(v))) {
        f.add(QString::fromLatin1(field), QStringLiteral("boolean"),
              QStringLiteral("The %1 field must be true or false.").arg(label(field)));
    }
}

// Trims again because the rules judged a cleaned copy, while the body still holds the string as it
// was sent.
QString fieldText(const Json& body, const char* key) {
    return text(body, key).trimmed();
}

// Serves both a cron that does not parse and one that parses but has no next run.
Failure cronFailure() {
    return Failure::display(
        QStringLiteral("The cron data provided does not evaluate to a valid expression."));
}

// Reads a schedule's body into `into` as the panel does: validation, then the cron fields.
Result readSchedule(PanelState& state, const Json& body, Schedule& into) {
    Failure f = Failure::listedInvalid();
    requiredString(f, body, "name");
    if (const Json name = cleaned(present(body, "name")); name.is_string()) {
        if (sizeOf(name, false) > 191) {
            f.add(QStringLiteral("name"), QStringLiteral("max"),
                  QStringLiteral("The name must not be greater than 191 characters."));
        }
    }
    for (const char* field : {"minute", "hour", "day_of_month", "day_of_week"}) {
        requiredString(f, body, field);
    }
    checkFlag(f, body, "is_active");
    // Errors are gathered first and returned together, so one reply names each bad field. The
    // month and cron checks below are reached only with these fields valid.
    if (!f.fields.empty()) {
        return f;
    }
    if (cleaned(present(body, "month")).is_null()) {
        // Not among the rules: the panel reaches the cron with nothing and fails outright.
        return Failure{500,
                       QStringLiteral("TypeError"),
                       QStringLiteral("An unexpected error was encountered while processing this "
                                      "request, please try again."),
                       {}};
    }
    // Works on a copy, so a cron that fails below leaves the caller's schedule as it was. Starting
    // from `into` keeps what the body does not set, such as the id, tasks and processing flag.
    Schedule s = into;
    s.name = fieldText(body, "name");
    s.minute = fieldText(body, "minute");
    s.hour = fieldText(body, "hour");
    s.dayOfMonth = fieldText(body, "day_of_month");
    s.month = fieldText(body, "month");
    s.dayOfWeek = fieldText(body, "day_of_week");
    const auto cron = CronExpression::parse(s.minute, s.hour, s.dayOfMonth, s.month, s.dayOfWeek);
    const auto next = cron ? cron->next(state.now()) : std::nullopt;
    if (!next) {
        return cronFailure();
    }
    s.nextRun = next;
    const Json* active = present(body, "is_active");
    // A missing flag means off, also on an update: a body without is_active switches an active
    // schedule off.
    s.active = active && truthy(*active);
    // This flag has no boolean rule above, so any value is accepted and cast: the string "false"
    // turns it on.
    const Json* online = present(body, "only_when_online");
    s.onlyWhenOnline = online && truthy(*online);
    into = std::move(s);
    return std::nullopt;
}

// Works out the next run from the stored fields, counted from the panel's present time, not from
// the previous run. Runs missed in between are therefore not made up one by one.
std::optional<QDateTime> nextRunOf(PanelState& state, const Schedule& s) {
    const auto cron = CronExpression::parse(s.minute, s.hour, s.dayOfMonth, s.month, s.dayOfWeek);
    return cron ? cron->next(state.now()) : std::nullopt;
}

// Validates a task's body and writes `into` only once no rule has failed. `sequence` is set only
// when a valid sequence_id was sent, so the caller can tell "no place asked for" from a number.
Result readTask(const Json& body, Task& into, std::optional<int>* sequence) {
    Failure f = Failure::listedInvalid();
    const Json action = cleaned(present(body, "action"));
    static const QStringList actions{QStringLiteral("command"), QStringLiteral("power"),
                                     QStringLiteral("backup")};
    if (action.is_null()) {
        f.add(QStringLiteral("action"), QStringLiteral("required"),
              QStringLiteral("The action field is required."));
    } else if (!actions.contains(text(body, "action").trimmed())) {
        f.add(QStringLiteral("action"), QStringLiteral("in"),
              QStringLiteral("The selected action is invalid."));
    }
    const Json payload = cleaned(present(body, "payload"));
    // A missing action is not "backup" either, so an empty body is told that action, payload and
    // time offset are all required.
    if (payload.is_null() && action != "backup") {
        f.add(QStringLiteral("payload"), QStringLiteral("required_unless"),
              QStringLiteral("The payload field is required unless action is in backup."));
    } else if (!payload.is_null() && !payload.is_string()) {
        f.add(QStringLiteral("payload"), QStringLiteral("string"),
              QStringLiteral("The payload must be a string."));
    }
    const Json offset = cleaned(present(body, "time_offset"));
    double number = 0;
    if (offset.is_null()) {
        f.add(QStringLiteral("time_offset"), QStringLiteral("required"),
              QStringLiteral("The time offset field is required."));
    } else {
        if (!numeric(offset, &number)) {
            f.add(QStringLiteral("time_offset"), QStringLiteral("numeric"),
                  QStringLiteral("The time offset must be a number."));
        }
        // The size rules run even when the numeric rule has failed. A string of 1000 letters has
        // size 1000 and so gets both the numeric and the max error.
        if (sizeOf(offset, true) < 0) {
            f.add(QStringLiteral("time_offset"), QStringLiteral("min"),
                  QStringLiteral("The time offset must be at least 0."));
        }
        if (sizeOf(offset, true) > 900) {
            f.add(QStringLiteral("time_offset"), QStringLiteral("max"),
                  QStringLiteral("The time offset must not be greater than 900."));
        }
    }
    double seq = 0;
    // The place is optional, but a key that is sent must hold a value of at least 1. Fractions are
    // cut off: 2.7 asks for place 2.
    if (const Json* given = present(body, "sequence_id")) {
        const Json v = cleaned(given);
        if (v.is_null()) {
            f.add(QStringLiteral("sequence_id"), QStringLiteral("required"),
                  QStringLiteral("The sequence id field is required."));
        } else if (!numeric(v, &seq)) {
            f.add(QStringLiteral("sequence_id"), QStringLiteral("numeric"),
                  QStringLiteral("The sequence id must be a number."));
        } else if (seq < 1) {
            f.add(QStringLiteral("sequence_id"), QStringLiteral("min"),
                  QStringLiteral("The sequence id must be at least 1."));
        } else {
            *sequence = int(seq);
        }
    }
    checkFlag(f, body, "continue_on_failure");
    if (!f.fields.empty()) {
        return f;
    }
    into.action = text(body, "action").trimmed();
    // Takes the cleaned payload, so it is stored trimmed. A backup task without one gets an empty
    // string.
    into.payload =
        payload.is_string() ? QString::fromStdString(payload.get<std::string>()) : QString();
    // The rules above bound this to 0 to 900 seconds; a fraction is dropped, so 12.9 is stored as
    // 12.
    into.offset = int(number);
    // Unlike a schedule's flags, a missing one keeps the value already in `into`: the default for
    // a new task, the old setting on an update.
    if (const Json* c = present(body, "continue_on_failure")) {
        into.continueOnFailure = truthy(*c);
    }
    return std::nullopt;
}

// Shown like other display errors, but with its own code in place of the one Failure::display
// gives.
Failure limitFailure(int limit) {
    Failure f = Failure::display(QStringLiteral("Schedules may not have more than %1 tasks "
                                                "associated with them. Creating this task would "
                                                "put this schedule over the limit.")
                                     .arg(limit));
    f.code = QStringLiteral("ServiceLimitExceededException");
    return f;
}

Failure noBackupsAllowed() {
    return {403,
            QStringLiteral("HttpForbiddenException"),
            QStringLiteral("A backup task cannot be created when the server's backup limit is set "
                           "to 0."),
            {}};
}

// The pointer leads into the server's own list. Steps that run later must keep the id and call
// this again.
Schedule* scheduleIn(Server& s, qint64 id) {
    for (Schedule& sc : s.schedules) {
        if (sc.id == id) {
            return &sc;
        }
    }
    return nullptr;
}

Task* taskIn(Schedule& schedule, qint64 id) {
    for (Task& t : schedule.tasks) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

// The answer when an id does exist but belongs to another server, as opposed to the plain
// not-found for an id that is nowhere.
Failure notThisServer() {
    return Failure::notFound(
        QStringLiteral("The requested resource was not found for this server."));
}

// What the node does with one task; its refusals come back relayed.
Result perform(PanelState& state, Server& s, const Task& task) {
    if (task.action == QLatin1String("command")) {
        // Checked before sendCommand so that the chain gets a relayed error here. Only the offline
        // state is refused; a server still starting or stopping goes on to sendCommand.
        if (s.state == PowerState::Offline) {
            return Failure::relayed(502, QStringLiteral("Cannot send commands to a stopped server "
                                                        "instance."));
        }
        return sendCommand(state, s, task.payload);
    }
    if (task.action == QLatin1String("power")) {
        static const QStringList known{QStringLiteral("start"), QStringLiteral("stop"),
                                       QStringLiteral("restart"), QStringLiteral("kill")};
        if (!known.contains(task.payload)) {
            return Failure::relayed(422, QStringLiteral("The power action provided was not "
                                                        "valid, should be one of \"stop\", "
                                                        "\"start\", \"restart\", \"kill\""));
        }
        return power(state, s, task.payload);
    }
    // What is left is a backup, the one other action readTask lets in. Its payload is cut into
    // lines and blank ones dropped: "a\n\nb" gives "a" and "b".
    return createScheduledBackup(state, s,
                                 task.payload.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

// Ends a chain, whether it ran through or stopped at a failure. The last run is thus the time the
// chain ended, not when it began.
void finish(PanelState& state, Schedule& schedule) {
    schedule.processing = false;
    schedule.lastRun = state.now();
}

// Runs one task of a chain and queues the next on the panel's clock. A task deleted while it
// waited never runs, and its schedule stays processing, as a lost queued job leaves it.
Result runStep(PanelState& state, const QString& serverUuid, qint64 scheduleId, qint64 taskId) {
    Server* s = state.server(serverUuid);
    Schedule* schedule = s ? scheduleIn(*s, scheduleId) : nullptr;
    Task* task = schedule ? taskIn(*schedule, taskId) : nullptr;
    // Covers a server, schedule or task that is gone; each lookup is skipped once the one before
    // it found nothing.
    if (!task) {
        return std::nullopt;
    }
    task->queued = false;
    const int sequence = task->sequence;
    if (Result failed = perform(state, *s, *task)) {
        // Only a node's error may be passed over.
        if (!(task->continueOnFailure && failed->code == u"DaemonConnectionException")) {
            finish(state, *schedule);
            return failed;
        }
    }
    // Picks the lowest sequence above the one just run, so gaps do no harm: after 1 in 1, 3, 5
    // comes 3. The choice is made only now, so tasks added or moved while this one waited are
    // taken into account.
    Task* next = nullptr;
    for (Task& t : schedule->tasks) {
        if (t.sequence > sequence && (!next || t.sequence < next->sequence)) {
            next = &t;
        }
    }
    if (!next) {
        finish(state, *schedule);
        return std::nullopt;
    }
    next->queued = true;
    // The offset counts from the end of this step, so offsets add up along the chain: 10 and then
    // 20 seconds put the third task 30 seconds after the first.
    state.atClock(state.now().addSecs(next->offset),
                  [&state, serverUuid, scheduleId, nextId = next->id]() {
                      // The result is dropped, as no request is waiting for it any more; a failure
                      // here has still ended the chain through finish.
                      runStep(state, serverUuid, scheduleId, nextId);
                  });
    // Success here means that this step is done and the next is queued, not that the chain has
    // finished.
    return std::nullopt;
}

// One look of the panel's scheduler: every active schedule whose time has come, on a server
// without a status, that is not still running the last time, starts its chain; the first task
// waits its own offset here, unlike "run now". A schedule without tasks, or an inactive one,
// keeps its old next run, as the panel leaves it.
void schedulerTick(PanelState& state) {
    const QDateTime now = state.now();
    bool any = false;
    for (const auto& server : state.servers()) {
        Server& s = *server;
        for (Schedule& schedule : s.schedules) {
            // Inactive schedules count as well, so the tick goes on while a server holds any
            // schedule and lapses when the last one is gone.
            any = true;
            if (!schedule.active || schedule.processing || !schedule.nextRun ||
                *schedule.nextRun > now || s.installing || s.restoring || schedule.tasks.empty()) {
                continue;
            }
            // Moved on before the online check, so a run skipped because the server is not running
            // is dropped and does not start late once it comes up.
            schedule.nextRun = nextRunOf(state, schedule);
            if (schedule.onlyWhenOnline && s.state != PowerState::Running) {
                continue;
            }
            Task& first = *std::min_element(
                schedule.tasks.begin(), schedule.tasks.end(),
                [](const Task& a, const Task& b) { return a.sequence < b.sequence; });
            // Set now, not when the first task runs. With an offset of 120 seconds, further ticks
            // pass before that, and they must not start the chain a second time.
            schedule.processing = true;
            first.queued = true;
            state.atClock(now.addSecs(first.offset),
                          [&state, uuid = s.uuid, id = schedule.id, taskId = first.id]() {
                              runStep(state, uuid, id, taskId);
                          });
        }
    }
    if (any) {
        armScheduler(state);
    }
}

} // namespace

// Puts the next look on the clock unless one is there already, so it may be called after each new
// schedule without doubling the ticks.
void armScheduler(PanelState& state) {
    if (state.schedulerArmed()) {
        return;
    }
    state.setSchedulerArmed(true);
    const QDateTime now = state.now();
    // Adding a minute and cutting the seconds gives the next whole minute, never the present one:
    // 12:00:30 gives 12:01:00, and 12:01:00 gives 12:02:00.
    QDateTime minute = now.addSecs(60);
    minute.setTime(QTime(minute.time().hour(), minute.time().minute()));
    state.atClock(minute, [&state] {
        // Must come before the tick, which re-arms through armScheduler; with the flag still set
        // that call would return at once and the ticking would end.
        state.setSchedulerArmed(false);
        schedulerTick(state);
    });
}

// Resolves an id from a request. `found` is written only on success, and an id that is not a
// number gets the plain not-found.
Result findSchedule(PanelState& state, Server& s, const QString& id, Schedule** found) {
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    if (ok) {
        if (Schedule* own = scheduleIn(s, n)) {
            *found = own;
            return std::nullopt;
        }
        // This server's own list has already come up empty, so a match here is always another
        // server's.
        for (const auto& other : state.servers()) {
            if (scheduleIn(*other, n)) {
                return notThisServer();
            }
        }
    }
    return Failure::notFound();
}

// Looks in the given schedule first, then everywhere, only to choose which not-found to answer.
// `found` is written only on success.
Result findTask(PanelState& state, Server& s, Schedule& schedule, const QString& id, Task** found) {
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    if (ok) {
        if (Task* own = taskIn(schedule, n)) {
            *found = own;
            return std::nullopt;
        }
        for (const auto& other : state.servers()) {
            for (Schedule& sc : other->schedules) {
                if (taskIn(sc, n)) {
                    // Another schedule of this server is still this server's: the plain 404.
                    return other.get() == &s ? Failure::notFound() : notThisServer();
                }
            }
        }
    }
    return Failure::notFound();
}

Result createSchedule(PanelState& state, Server& s, const Json& body, Schedule** created) {
    Schedule schedule;
    if (Result f = readSchedule(state, body, schedule)) {
        return f;
    }
    // Taken after validation, so a refused body uses up no id.
    schedule.id = state.ids().schedules.take();
    schedule.created = schedule.updated = state.now();
    s.schedules.push_back(std::move(schedule));
    *created = &s.schedules.back();
    // Needed with each new schedule because the ticking stops when a look finds none.
    armScheduler(state);
    return std::nullopt;
}

Result updateSchedule(PanelState& state, Schedule& schedule, const Json& body) {
    // Read first, because readSchedule overwrites the flag when it succeeds. That also recomputes
    // the next run from the new fields.
    const bool wasActive = schedule.active;
    if (Result f = readSchedule(state, body, schedule)) {
        return f;
    }
    // Switching a schedule on or off is the way out of a run that never finished.
    if (schedule.active != wasActive) {
        schedule.processing = false;
    }
    schedule.updated = state.now();
    return std::nullopt;
}

// A step of this schedule still on the clock needs no cancelling: runStep finds no schedule and
// returns. An unknown id changes nothing.
void deleteSchedule(Server& s, qint64 id) {
    std::erase_if(s.schedules, [id](const Schedule& sc) { return sc.id == id; });
}

Result createTask(PanelState& state, Server& s, Schedule& schedule, const Json& body,
                  Task** created) {
    Task task;
    std::optional<int> sequence;
    if (Result f = readTask(body, task, &sequence)) {
        return f;
    }
    // Checked after the body, so an invalid task gets its field errors even when the schedule is
    // full. A limit of 0 refuses every new task.
    if (int(schedule.tasks.size()) >= state.taskLimit()) {
        return limitFailure(state.taskLimit());
    }
    if (s.backupLimit == 0 && task.action == QLatin1String("backup")) {
        return noBackupsAllowed();
    }
    // Built from the highest sequence in use, not the task count, so the new place is free even
    // when the numbers have gaps.
    int last = 0;
    for (const Task& t : schedule.tasks) {
        last = std::max(last, t.sequence);
    }
    task.sequence = last + 1;
    // A place past the end is ignored: with tasks 1, 2, 3, asking for 9 gives 4. Asking for 2
    // moves 2 and 3 to 3 and 4, and the new task becomes 2.
    if (sequence && *sequence < task.sequence) {
        // Taking a place that is held moves it and everything after it one down.
        for (Task& t : schedule.tasks) {
            if (t.sequence >= *sequence) {
                ++t.sequence;
            }
        }
        task.sequence = *sequence;
    }
    task.id = state.ids().tasks.take();
    task.created = task.updated = state.now();
    schedule.tasks.push_back(std::move(task));
    *created = &schedule.tasks.back();
    return std::nullopt;
}

Result updateTask(PanelState& state, Server& s, Schedule& schedule, Task& task, const Json& body) {
    // Edited as a copy, so a refusal leaves the task alone and the loop below can still compare
    // with its old sequence. The copy also keeps the id and creation time.
    Task changed = task;
    std::optional<int> sequence;
    if (Result f = readTask(body, changed, &sequence)) {
        return f;
    }
    if (s.backupLimit == 0 && changed.action == QLatin1String("backup")) {
        return noBackupsAllowed();
    }
    const int to = sequence.value_or(task.sequence);
    // Only the tasks between the old and new place shift, by one, towards the place left free.
    // With A1 B2 C3 D4, moving D to 2 makes B 3 and C 4; moving A to 3 makes B 1 and C 2.
    for (Task& t : schedule.tasks) {
        if (t.id == task.id) {
            continue;
        }
        if (to < task.sequence && t.sequence >= to && t.sequence < task.sequence) {
            ++t.sequence;
        } else if (to > task.sequence && t.sequence > task.sequence && t.sequence <= to) {
            --t.sequence;
        }
    }
    changed.sequence = to;
    changed.updated = state.now();
    task = std::move(changed);
    return std::nullopt;
}

void deleteTask(Schedule& schedule, qint64 id) {
    Task* gone = taskIn(schedule, id);
    if (!gone) {
        return;
    }
    // Copied before the erase, since `gone` points into the list being changed.
    const int sequence = gone->sequence;
    std::erase_if(schedule.tasks, [id](const Task& t) { return t.id == id; });
    // Closes the gap: deleting 2 from 1, 2, 3 leaves 1, 2.
    for (Task& t : schedule.tasks) {
        if (t.sequence > sequence) {
            --t.sequence;
        }
    }
}

// The "run now" path. It starts the chain whether or not the schedule is active, due or already
// processing, and runs the first task within this call without waiting its offset. The caller thus
// gets the first task's failure, but not those of later tasks.
Result runSchedule(PanelState& state, Server& s, Schedule& schedule) {
    const auto first =
        std::min_element(schedule.tasks.begin(), schedule.tasks.end(),
                         [](const Task& a, const Task& b) { return a.sequence < b.sequence; });
    if (first == schedule.tasks.end()) {
        return Failure::display(
            QStringLiteral("Cannot process schedule for task execution: no tasks are registered."));
    }
    schedule.processing = true;
    schedule.nextRun = nextRunOf(state, schedule);
    first->queued = true;
    // Not an error: the caller sees success though nothing ran. The next run has been recomputed,
    // while the last run stays as it was.
    if (schedule.onlyWhenOnline && s.state != PowerState::Running) {
        first->queued = false;
        schedule.processing = false;
        return std::nullopt;
    }
    return runStep(state, s.uuid, schedule.id, first->id);
}

} // namespace sim
