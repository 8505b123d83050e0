/*
 * Answers the requests that list, create, change, run and delete a server's schedules and the
 * tasks in them. The router has already put the server into the context when a handler runs, and
 * two wrappers turn the ids in the path into the schedule and task the handler works on. The state
 * functions make the changes. A handler turns a failure they return into the error answer, and
 * otherwise writes an activity entry and answers from the record as it then stands. Deletes are
 * the exception in order: they log first, while the record still exists.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"

namespace sim {

namespace {

Json taskJson(const Task& t) {
    return record("schedule_task", {{"id", t.id},
                                    {"sequence_id", t.sequence},
                                    {"action", s8(t.action)},
                                    {"payload", s8(t.payload)},
                                    {"time_offset", t.offset},
                                    {"is_queued", t.queued},
                                    {"continue_on_failure", t.continueOnFailure},
                                    {"created_at", s8(isoTime(t.created))},
                                    {"updated_at", s8(isoTime(t.updated))}});
}

Json scheduleJson(const Schedule& s) {
    Json tasks = Json::array();
    for (const Task& t : s.tasks) {
        tasks.push_back(taskJson(t)); // in the order they were made
    }
    return record(
        "server_schedule",
        {{"id", s.id},
         {"name", s8(s.name)},
         {"cron",
          {{"day_of_week", s8(s.dayOfWeek)},
           {"day_of_month", s8(s.dayOfMonth)},
           {"month", s8(s.month)},
           {"hour", s8(s.hour)},
           {"minute", s8(s.minute)}}},
         {"is_active", s.active},
         {"is_processing", s.processing},
         {"only_when_online", s.onlyWhenOnline},
         {"last_run_at", nullable(s.lastRun)},
         {"next_run_at", nullable(s.nextRun)},
         {"created_at", s8(isoTime(s.created))},
         {"updated_at", s8(isoTime(s.updated))},
         {"relationships", {{"tasks", {{"object", "list"}, {"data", std::move(tasks)}}}}}});
}

// Shared by the create, update and delete entries of a task. "name" is the schedule's name, while
// action and payload come from the task, so the values logged are those the task holds at the
// moment of the call.
Json taskProperties(const Schedule& s, const Task& t) {
    return {{"name", s8(s.name)}, {"action", s8(t.action)}, {"payload", s8(t.payload)}};
}

} // namespace

void addScheduleRoutes(Router& router) {
    PanelState& state = router.state();
    // Every route below "{schedule}" first finds it on this server.
    using OnSchedule = std::function<SimResponse(RouteContext&, Schedule&)>;
    // Wraps a handler so that it runs only once the schedule is found; a failed lookup is answered
    // here and the handler never sees it. The handler is captured by value because the returned
    // closure is stored in the route table and outlives this function. Only routes with "{server}"
    // in their pattern may use it, since it dereferences c.server.
    const auto withSchedule = [&state](OnSchedule handler) {
        return [&state, handler](RouteContext& c) {
            Schedule* schedule = nullptr;
            if (Result f = findSchedule(state, *c.server, c.param("schedule"), &schedule)) {
                return failureResponse(*f);
            }
            return handler(c, *schedule);
        };
    };
    using OnTask = std::function<SimResponse(RouteContext&, Schedule&, Task&)>;
    // Builds on withSchedule, so the schedule is looked up before the task, and a request with
    // both ids wrong gets the schedule's failure. The task is looked up through that schedule, not
    // by its id alone.
    const auto withTask = [&state, withSchedule](OnTask handler) {
        return withSchedule([&state, handler](RouteContext& c, Schedule& schedule) {
            Task* task = nullptr;
            if (Result f = findTask(state, *c.server, schedule, c.param("task"), &task)) {
                return failureResponse(*f);
            }
            return handler(c, schedule, *task);
        });
    };

    // Sends all schedules in one answer, without the pagination meta that the router's paged lists
    // carry. A server without schedules gives an empty "data" array.
    router.add("GET", "api/client/servers/{server}/schedules", [](RouteContext& c) {
        Json data = Json::array();
        for (const Schedule& s : c.server->schedules) {
            data.push_back(scheduleJson(s));
        }
        return SimResponse::json(200, Json{{"object", "list"}, {"data", std::move(data)}});
    });
    router.add("POST", "api/client/servers/{server}/schedules", [&state](RouteContext& c) {
        Schedule* created = nullptr;
        if (Result f = createSchedule(state, *c.server, c.body, &created)) {
            return failureResponse(*f);
        }
        // `created` is dereferenced only after the failure branch has returned, as it starts out
        // null.
        logActivity(state, c, "server:schedule.create", {{"name", s8(created->name)}});
        return SimResponse::json(200, scheduleJson(*created));
    });
    router.add("GET", "api/client/servers/{server}/schedules/{schedule}",
               withSchedule([](RouteContext&, Schedule& s) {
                   return SimResponse::json(200, scheduleJson(s));
               }));
    router.add("POST", "api/client/servers/{server}/schedules/{schedule}",
               withSchedule([&state](RouteContext& c, Schedule& s) {
                   // Copied before the update, which may change the name in place. The entry
                   // therefore pairs the old name with the new active flag: renaming "Nightly" to
                   // "Weekly" logs "Nightly".
                   const QString before = s.name;
                   if (Result f = updateSchedule(state, s, c.body)) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:schedule.update",
                               {{"name", s8(before)}, {"active", s.active}});
                   return SimResponse::json(200, scheduleJson(s));
               }));
    router.add("DELETE", "api/client/servers/{server}/schedules/{schedule}",
               withSchedule([&state](RouteContext& c, Schedule& s) {
                   // Logged before the delete because `s` refers to the schedule being removed;
                   // its name must not be read afterwards.
                   logActivity(state, c, "server:schedule.delete", {{"name", s8(s.name)}});
                   deleteSchedule(*c.server, s.id);
                   return SimResponse::empty(204);
               }));
    router.add("POST", "api/client/servers/{server}/schedules/{schedule}/execute",
               withSchedule([&state](RouteContext& c, Schedule& s) {
                   // A refused run is answered with its failure and leaves no activity entry. An
                   // accepted one gets 202 and an empty array instead of a schedule record.
                   if (Result f = runSchedule(state, *c.server, s)) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:schedule.execute", {{"name", s8(s.name)}});
                   return SimResponse::json(202, Json::array());
               }));
    router.add("POST", "api/client/servers/{server}/schedules/{schedule}/tasks",
               withSchedule([&state](RouteContext& c, Schedule& s) {
                   Task* created = nullptr;
                   if (Result f = createTask(state, *c.server, s, c.body, &created)) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:task.create", taskProperties(s, *created));
                   return SimResponse::json(200, taskJson(*created));
               }));
    router.add("POST", "api/client/servers/{server}/schedules/{schedule}/tasks/{task}",
               withTask([&state](RouteContext& c, Schedule& s, Task& t) {
                   if (Result f = updateTask(state, *c.server, s, t, c.body)) {
                       return failureResponse(*f);
                   }
                   // Runs after the update, so the entry holds the task's new action and payload;
                   // the former ones are not kept.
                   logActivity(state, c, "server:task.update", taskProperties(s, t));
                   return SimResponse::json(200, taskJson(t));
               }));
    router.add("DELETE", "api/client/servers/{server}/schedules/{schedule}/tasks/{task}",
               withTask([&state](RouteContext& c, Schedule& s, Task& t) {
                   // As with schedules, the entry is written while `t` still refers to a task;
                   // after deleteTask the reference must not be used.
                   logActivity(state, c, "server:task.delete", taskProperties(s, t));
                   deleteTask(s, t.id);
                   return SimResponse::empty(204);
               }));
}

} // namespace sim
