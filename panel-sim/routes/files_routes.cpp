#include "resource_routes.h"

#include "router.h"
#include "state/files_state.h"
#include "state/panel_state.h"

namespace sim {

namespace {

Json fileJson(const FileEntry& e) {
    return record("file_object", {{"name", s8(e.name)},
                                  {"mode", e.isFile ? "-rw-r--r--" : "drwxr-xr-x"},
                                  {"mode_bits", e.isFile ? "644" : "755"},
                                  {"size", e.size},
                                  {"is_file", e.isFile},
                                  {"is_symlink", false},
                                  {"mimetype", s8(e.mimetype)},
                                  {"created_at", s8(isoTime(e.created))},
                                  {"modified_at", s8(isoTime(e.modified))}});
}

// Reading and writing name their file in the "file" query item.
SimResponse fileRequired() {
    return failureResponse(
        Failure::invalid(QStringLiteral("file"), QStringLiteral("The file field is required.")));
}

} // namespace

void addFileRoutes(Router& router) {
    PanelState& state = router.state();

    router.add("GET", "api/client/servers/{server}/files/list", [](RouteContext& c) {
        std::vector<FileEntry> entries;
        if (auto f = listFiles(*c.server, c.query("directory", QStringLiteral("/")), &entries)) {
            return failureResponse(*f);
        }
        Json data = Json::array();
        for (const FileEntry& e : entries) {
            data.push_back(fileJson(e));
        }
        return SimResponse::json(200, Json{{"object", "list"}, {"data", std::move(data)}});
    });
    router.add("GET", "api/client/servers/{server}/files/contents", [&state](RouteContext& c) {
        const QString file = c.query("file");
        if (file.isEmpty()) {
            return fileRequired();
        }
        QByteArray bytes;
        if (auto f = readFile(state, *c.server, file, &bytes)) {
            return failureResponse(*f);
        }
        return SimResponse::text(200, bytes, "text/plain");
    });
    router.add("POST", "api/client/servers/{server}/files/write", [&state](RouteContext& c) {
        const QString file = c.query("file");
        if (file.isEmpty()) {
            return fileRequired();
        }
        return noContent(writeFile(state, *c.server, file, c.req.body));
    });
    router.add("POST", "api/client/servers/{server}/files/delete", [](RouteContext& c) {
        const Json files = c.body.contains("files") ? c.body["files"] : Json();
        if (!files.is_array() || files.empty()) {
            return failureResponse(Failure::invalid(
                QStringLiteral("files"), QStringLiteral("The files field is required.")));
        }
        QStringList names;
        for (const Json& f : files) {
            // Anything but text names nothing, which the tree refuses.
            names << (f.is_string() ? QString::fromStdString(f.get<std::string>()) : QString());
        }
        return noContent(deleteFiles(*c.server, c.field("root"), names));
    });
    router.add("POST", "api/client/servers/{server}/files/create-folder",
               [&state](RouteContext& c) {
                   const QString name = c.field("name");
                   if (name.trimmed().isEmpty()) {
                       return failureResponse(Failure::invalid(
                           QStringLiteral("name"), QStringLiteral("The name field is required.")));
                   }
                   return noContent(createFolder(state, *c.server, c.field("root"), name));
               });
}

} // namespace sim
