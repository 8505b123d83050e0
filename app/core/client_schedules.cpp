// Schedules, their tasks and the activity logs: single exchanges with the panel.

#include "client.h"

#include "answer.h"
#include "errors.h"
#include "json_read.h"
#include "requests.h"
#include "transport.h"

using answer::_err;
using answer::_json;
using requests::get;
using requests::noBody;
using requests::queryItem;
using requests::records;
using requests::serverPath;
using requests::withBody;

namespace {

// A schedule of 0 stands for none and leaves the number out: the defaults give …/schedules, while
// 5 with "/execute" gives …/schedules/5/execute. The rest must start with a slash.
QByteArray schedulePath(const QString& server, std::int64_t schedule = 0,
                        const QByteArray& rest = {}) {
    QByteArray path = serverPath(server, "/schedules");
    if (schedule != 0)
        path += '/' + QByteArray::number(schedule);
    return path + rest;
}

} // namespace

QCoro::Task<std::vector<VantorSchedule>> VantorApi::schedules(QString server) {
    co_return records<VantorSchedule>(co_await _list(schedulePath(server)));
}

// Uses _send instead of _call because checkFields needs the answer itself as well as its parsed
// body. The other writing methods for schedules and tasks follow the same steps.
QCoro::Task<VantorSchedule> VantorApi::createSchedule(QString server, ScheduleDraft draft) {
    const PanelAnswer response =
        co_await _send(withBody("POST", schedulePath(server), draft.toJson()));
    const Json body = _json(response);
    // Must come before fromJson. Its result is not used, so it can turn an answer down only by
    // throwing, and such an answer is then never read as a schedule.
    requests::checkFields(response, body);
    co_return VantorSchedule::fromJson(body);
}

// Only the number in the path sets this apart from createSchedule. An id of 0 would drop it and
// post the draft to the path that creates schedules.
QCoro::Task<VantorSchedule> VantorApi::updateSchedule(QString server, std::int64_t id,
                                                      ScheduleDraft draft) {
    // The panel takes changes by POST only, and every field each time.
    const PanelAnswer response =
        co_await _send(withBody("POST", schedulePath(server, id), draft.toJson()));
    const Json body = _json(response);
    requests::checkFields(response, body);
    co_return VantorSchedule::fromJson(body);
}

// The answer is parsed only for checkFields; nothing from it reaches the caller.
QCoro::Task<> VantorApi::deleteSchedule(QString server, std::int64_t id) {
    const PanelAnswer response = co_await _send(noBody("DELETE", schedulePath(server, id)));
    requests::checkFields(response, _json(response));
}

// Finishes when the panel has answered the request, which says nothing about whether the
// schedule's tasks have run.
QCoro::Task<> VantorApi::runSchedule(QString server, std::int64_t id) {
    const PanelAnswer response =
        co_await _send(noBody("POST", schedulePath(server, id, "/execute")));
    requests::checkFields(response, _json(response));
}

QCoro::Task<VantorTask> VantorApi::createTask(QString server, std::int64_t schedule,
                                              TaskDraft draft) {
    const PanelAnswer response =
        co_await _send(withBody("POST", schedulePath(server, schedule, "/tasks"), draft.toJson()));
    const Json body = _json(response);
    requests::checkFields(response, body);
    co_return VantorTask::fromJson(body);
}

// A task is addressed through its schedule, so both numbers are needed: task 7 of schedule 3 is
// …/schedules/3/tasks/7.
QCoro::Task<VantorTask> VantorApi::updateTask(QString server, std::int64_t schedule,
                                              std::int64_t task, TaskDraft draft) {
    const PanelAnswer response = co_await _send(
        withBody("POST", schedulePath(server, schedule, "/tasks/" + QByteArray::number(task)),
                 draft.toJson()));
    const Json body = _json(response);
    requests::checkFields(response, body);
    co_return VantorTask::fromJson(body);
}

QCoro::Task<> VantorApi::deleteTask(QString server, std::int64_t schedule, std::int64_t task) {
    const PanelAnswer response = co_await _send(
        noBody("DELETE", schedulePath(server, schedule, "/tasks/" + QByteArray::number(task))));
    requests::checkFields(response, _json(response));
}

// An empty server selects the account's own log instead of a server's; both are read and paged in
// the same way, 50 entries at a time.
QCoro::Task<ActivityPage> VantorApi::activity(QString server, int page, QString filter) {
    // Without the sort the panel answers oldest first.
    QByteArray query = "sort=-timestamp&include=actor&per_page=50&page=" + QByteArray::number(page);
    // An empty filter is left out altogether, so that the panel is not asked for events with an
    // empty name.
    if (!filter.isEmpty())
        query += '&' + queryItem("filter[event]", filter);
    const QByteArray path = server.isEmpty() ? QByteArrayLiteral("/api/client/account/activity")
                                             : serverPath(server, "/activity");
    const Json body = co_await _call(get(path, std::move(query)));
    ActivityPage out;
    out.page = page;
    // Entries that are not objects are skipped, and a missing list gives an empty page. The number
    // of entries is therefore no sign of the last page; lastPage is there for that.
    if (const auto data = body.find("data"); data != body.end() && data->is_array())
        for (const Json& entry : *data)
            if (entry.is_object())
                out.entries.push_back(VantorActivity::fromJson(entry));
    out.lastPage = json_read::lastPage(body, page);
    co_return out;
}
