// The server's administration beyond files and power: backups' locks and restores, database
// passwords, allocations and the startup image.

#include "client.h"

#include "answer.h"
#include "json_read.h"
#include "requests.h"
#include "transport.h"

using requests::get;
using requests::noBody;
using requests::records;
using requests::serverPath;
using requests::utf8;
using requests::withBody;

namespace {

// Gives only the tail of a path; serverPath puts the server in front of it. The rest must bring
// its own slash, so "/lock" ends the path as /backups/<uuid>/lock, and leaving it out addresses
// the backup itself.
QByteArray backupPath(const QString& uuid, const QByteArray& rest = {}) {
    return "/backups/" + answer::pathSegment(uuid) + rest;
}

QByteArray allocationPath(std::int64_t id, const QByteArray& rest = {}) {
    return "/network/allocations/" + QByteArray::number(id) + rest;
}

} // namespace

// Fetches the whole startup answer and keeps one part of it. A caller that also needs the images
// should call startup() once, as using both methods costs two requests.
QCoro::Task<std::vector<VantorVariable>> VantorApi::variables(QString server) {
    VantorStartup startup = co_await this->startup(std::move(server));
    // A member of a local is not moved on its own; without std::move the whole vector would be
    // copied.
    co_return std::move(startup.variables);
}

// The server is taken by value, as in the other coroutines here: the copy lives in the coroutine's
// frame, while a reference could outlive the caller's string during the wait.
QCoro::Task<VantorStartup> VantorApi::startup(QString server) {
    // Requests are built before the co_await: GCC miscompiles string literals inside it.
    PanelRequest request = get(serverPath(server, "/startup"));
    const Json body = co_await _call(std::move(request));
    VantorStartup out;
    std::vector<Json> list;
    const auto data = body.find("data");
    // find() on a body that is not an object gives end(), so an answer of another shape leaves the
    // list empty instead of throwing.
    if (data != body.end() && data->is_array())
        list.assign(data->begin(), data->end());
    out.variables = records<VantorVariable>(list);
    // An object of label → image; anything else offers no choice.
    const Json* meta = body.is_object() ? json_read::field(body, "meta") : nullptr;
    const Json* images =
        meta != nullptr && meta->is_object() ? json_read::field(*meta, "docker_images") : nullptr;
    if (images && images->is_object()) {
        for (const auto& [label, image] : images->items()) {
            // One entry that is not text is passed over alone; the images around it are still
            // offered.
            if (!image.is_string())
                continue;
            out.dockerImages.append(
                {QString::fromStdString(label), QString::fromStdString(image.get<std::string>())});
        }
    }
    co_return out;
}

// The answer's body is dropped. To show what the panel now holds, call startup() again.
QCoro::Task<> VantorApi::setDockerImage(QString server, QString image) {
    PanelRequest request = withBody("PUT", serverPath(server, "/settings/docker-image"),
                                    {{"docker_image", utf8(image)}});
    co_await _call(std::move(request));
}

// Waits for the panel's answer to the request and does not follow the restore's progress
// afterwards.
QCoro::Task<> VantorApi::restoreBackup(QString server, QString uuid, bool truncate) {
    // A real boolean: the panel refuses the text "true".
    PanelRequest request = withBody("POST", serverPath(server, backupPath(uuid, "/restore")),
                                    {{"truncate", truncate}});
    co_await _call(std::move(request));
}

QCoro::Task<VantorBackup> VantorApi::backup(QString server, QString uuid) {
    PanelRequest request = get(serverPath(server, backupPath(uuid)));
    const Json body = co_await _call(std::move(request));
    co_return VantorBackup::fromJson(body);
}

// The POST is the same for locking and unlocking and carries no wanted state, so the current state
// is read first. With locked = true on a backup already locked, that backup is returned and
// nothing is posted.
QCoro::Task<VantorBackup> VantorApi::setBackupLocked(QString server, QString uuid, bool locked) {
    // Both strings are copied into this call, not moved, because the path below needs them again.
    const VantorBackup now = co_await backup(server, uuid);
    if (now.locked() == locked)
        co_return now;
    PanelRequest request = noBody("POST", serverPath(server, backupPath(uuid, "/lock")));
    const Json body = co_await _call(std::move(request));
    co_return VantorBackup::fromJson(body);
}

QCoro::Task<VantorDatabase> VantorApi::rotateDatabasePassword(QString server, QString id) {
    PanelRequest request = noBody(
        "POST", serverPath(server, "/databases/" + answer::pathSegment(id) + "/rotate-password"));
    const Json body = co_await _call(std::move(request));
    co_return VantorDatabase::fromJson(body);
}

// The request names no address or port; the caller learns which allocation was added from the
// returned record.
QCoro::Task<VantorAllocation> VantorApi::createAllocation(QString server) {
    PanelRequest request = noBody("POST", serverPath(server, "/network/allocations"));
    const Json body = co_await _call(std::move(request));
    co_return VantorAllocation::fromJson(body);
}

QCoro::Task<VantorAllocation> VantorApi::setAllocationNotes(QString server, std::int64_t allocation,
                                                            QString notes) {
    // Empty notes go as null: the panel keeps no empty text.
    const Json value = notes.isEmpty() ? Json(nullptr) : Json(utf8(notes));
    PanelRequest request =
        withBody("POST", serverPath(server, allocationPath(allocation)), {{"notes", value}});
    const Json body = co_await _call(std::move(request));
    co_return VantorAllocation::fromJson(body);
}

QCoro::Task<> VantorApi::deleteAllocation(QString server, std::int64_t allocation) {
    PanelRequest request = noBody("DELETE", serverPath(server, allocationPath(allocation)));
    co_await _call(std::move(request));
}
