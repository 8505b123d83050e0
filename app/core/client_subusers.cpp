// A server's subusers and the panel's permission catalogue: single exchanges with the panel.

#include "client.h"

#include "answer.h"
#include "requests.h"
#include "transport.h"

using answer::_json;
using requests::get;
using requests::noBody;
using requests::records;
using requests::serverPath;
using requests::utf8;
using requests::withBody;

namespace {

// Without a uuid this is the path of the whole list, used for reading and adding; with "ab12" it
// ends in "/users/ab12". A caller that means one subuser must therefore pass a uuid that is not
// empty.
QByteArray usersPath(const QString& server, const QString& uuid = {}) {
    QByteArray path = serverPath(server, "/users");
    if (!uuid.isEmpty())
        path += '/' + answer::pathSegment(uuid);
    return path;
}

// Adding and updating both build their list here, so subusers::forSending is applied to each. No
// permissions give [] and not null.
Json permissionList(const QStringList& permissions) {
    Json list = Json::array();
    for (const QString& p : subusers::forSending(permissions))
        list.push_back(utf8(p));
    return list;
}

} // namespace

QCoro::Task<std::vector<PermissionGroup>> VantorApi::permissionCatalogue() {
    const Json body = co_await _call(get("/api/client/permissions"));
    // Before "::" the compiler looks only for namespaces and types, so this names the namespace
    // and not the method subusers() of this class.
    co_return subusers::catalogueFrom(body);
}

QCoro::Task<std::vector<VantorSubuser>> VantorApi::subusers(QString server) {
    co_return records<VantorSubuser>(co_await _list(usersPath(server)));
}

// The address is trimmed of spaces picked up in typing or pasting. checkFields runs before the
// record is built, so a refusal is not read as a subuser.
QCoro::Task<VantorSubuser> VantorApi::addSubuser(QString server, QString email,
                                                 QStringList permissions) {
    Json form = Json::object();
    form["email"] = utf8(email.trimmed());
    form["permissions"] = permissionList(permissions);
    PanelRequest request = withBody("POST", usersPath(server), form);
    const PanelAnswer response = co_await _send(std::move(request));
    const Json body = _json(response);
    requests::checkFields(response, body);
    co_return VantorSubuser::fromJson(body);
}

// Posts to the subuser's own path with the permissions alone; the address is not part of the form.
// The returned record comes from the panel's answer, not from the list passed in.
QCoro::Task<VantorSubuser> VantorApi::updateSubuser(QString server, QString uuid,
                                                    QStringList permissions) {
    Json form = Json::object();
    form["permissions"] = permissionList(permissions);
    PanelRequest request = withBody("POST", usersPath(server, uuid), form);
    const PanelAnswer response = co_await _send(std::move(request));
    const Json body = _json(response);
    requests::checkFields(response, body);
    co_return VantorSubuser::fromJson(body);
}

QCoro::Task<> VantorApi::deleteSubuser(QString server, QString uuid) {
    co_await _call(noBody("DELETE", usersPath(server, uuid)));
}
