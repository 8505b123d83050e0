/*
 * Serves the file manager of one server. Listing, reading and changing files work on c.server
 * through state functions, whose Failure becomes the error response; changes are logged once they
 * have succeeded. Uploads and downloads don't pass through here: the handler describes the
 * permitted transfer in a TransferGrant, and signedUrl swaps it for a token and returns a link to
 * the node. Reading, writing and downloading take the file from the query, while the other changes
 * take their names from the JSON body.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/files_state.h"
#include "state/panel_state.h"

namespace sim {

namespace {

Json fileJson(const FileEntry& e) {
    // The mode follows from isFile alone, given once as text and once in octal. The two must
    // agree: 644 is rw-r--r-- and 755 is rwxr-xr-x.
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

// {"object":"signed_url","attributes":{"url": the node's address with a fresh token}}
SimResponse signedUrl(Router& router, const char* nodePath, TransferGrant grant) {
    // The grant goes to the token store and the link carries just the token, so the link doesn't
    // spell out the server, path or expiry. nodePath must suit the grant's kind: /upload/file for
    // Upload, /download/file for Download.
    const QString token = router.state().transfers().issue(std::move(grant));
    QUrl url = router.settings().nodeBase;
    url.setPath(QLatin1String(nodePath));
    url.setQuery(QStringLiteral("token=") + token);
    return SimResponse::json(200,
                             record("signed_url", {{"url", s8(url.toString(QUrl::FullyEncoded))}}));
}

} // namespace

void addFileRoutes(Router& router) {
    PanelState& state = router.state();

    router.add("GET", "api/client/servers/{server}/files/upload", [&router](RouteContext& c) {
        TransferGrant grant;
        grant.kind = TransferGrant::Kind::Upload;
        grant.serverUuid = c.server->uuid;
        // The lifetime runs from the simulated panel's own clock, state.now(), so expiry has to be
        // judged by that same clock.
        grant.expires = router.state().now().addSecs(TransferTokens::kLifetimeSecs);
        // The upload grant records who asked, where the download grant below records a path
        // instead.
        grant.accountId = c.account->id;
        return signedUrl(router, "/upload/file", std::move(grant));
    });
    // The panel hands out the address without looking at the file; the node checks it on use.
    router.add("GET", "api/client/servers/{server}/files/download", [&router](RouteContext& c) {
        const QString file = c.query("file");
        if (file.isEmpty()) {
            return fileRequired();
        }
        TransferGrant grant;
        grant.kind = TransferGrant::Kind::Download;
        grant.serverUuid = c.server->uuid;
        grant.path = file;
        grant.expires = router.state().now().addSecs(TransferTokens::kLifetimeSecs);
        return signedUrl(router, "/download/file", std::move(grant));
    });
    router.add("PUT", "api/client/servers/{server}/files/rename", [&state](RouteContext& c) {
        // A missing field becomes a null Json, which isn't an array, so the check below answers a
        // missing, mistyped or empty list with the same message.
        const Json files = c.body.contains("files") ? c.body["files"] : Json();
        if (!files.is_array() || files.empty()) {
            return failureResponse(Failure::invalid(
                QStringLiteral("files"), QStringLiteral("The files field is required.")));
        }
        Json pairs = Json::array();
        for (const Json& f : files) {
            // An item that isn't an object yields two empty names, leaving renameFile to judge
            // them.
            const QString from = f.is_object() ? text(f, "from") : QString();
            const QString to = f.is_object() ? text(f, "to") : QString();
            // Pairs run one by one in the order sent, so a later pair meets the tree as the
            // earlier ones left it. The single log entry is written after the last pair has gone
            // through.
            if (auto failure = renameFile(state, *c.server, c.field("root"), from, to)) {
                return failureResponse(*failure);
            }
            pairs.push_back({{"from", s8(from)}, {"to", s8(to)}});
        }
        logActivity(state, c, "server:file.rename",
                    {{"directory", s8(c.field("root"))}, {"files", std::move(pairs)}});
        return SimResponse::empty(204);
    });

    router.add("GET", "api/client/servers/{server}/files/list", [](RouteContext& c) {
        std::vector<FileEntry> entries;
        // Without a directory in the query, the server's root is listed.
        if (auto f = listFiles(*c.server, c.query("directory", QStringLiteral("/")), &entries)) {
            return failureResponse(*f);
        }
        Json data = Json::array();
        for (const FileEntry& e : entries) {
            data.push_back(fileJson(e));
        }
        // The list is built by hand and not through the router's paging helpers, so a folder
        // arrives whole and without a meta part.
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
        // The content goes out as plain bytes, not wrapped in JSON, so a client gets the file just
        // as readFile returned it.
        return SimResponse::text(200, bytes, "text/plain");
    });
    router.add("POST", "api/client/servers/{server}/files/write", [&state](RouteContext& c) {
        const QString file = c.query("file");
        if (file.isEmpty()) {
            return fileRequired();
        }
        // The raw request body is the new content, which is why the name has to travel in the
        // query. An empty body is passed on too; only an empty name is refused here.
        if (Result f = writeFile(state, *c.server, file, c.req.body)) {
            return failureResponse(*f);
        }
        logActivity(state, c, "server:file.write", {{"file", s8(file)}});
        return SimResponse::empty(204);
    });
    router.add("POST", "api/client/servers/{server}/files/delete", [&state](RouteContext& c) {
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
        // All names go over in one call, unlike renaming, so the deletion gets one verdict for the
        // whole list.
        if (Result f = deleteFiles(*c.server, c.field("root"), names)) {
            return failureResponse(*f);
        }
        // files is the only list in this entry, so the activity view shows its length as count:
        // deleting three files gives count 3.
        logActivity(state, c, "server:file.delete",
                    {{"directory", s8(c.field("root"))}, {"files", jsonList(names)}});
        return SimResponse::empty(204);
    });
    router.add("POST", "api/client/servers/{server}/files/create-folder",
               [&state](RouteContext& c) {
                   const QString name = c.field("name");
                   // Trimming serves only this test: a name of blanks is refused as missing, but
                   // any other name is passed on with its blanks as sent.
                   if (name.trimmed().isEmpty()) {
                       return failureResponse(Failure::invalid(
                           QStringLiteral("name"), QStringLiteral("The name field is required.")));
                   }
                   if (Result f = createFolder(state, *c.server, c.field("root"), name)) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:file.create-directory",
                               {{"name", s8(name)}, {"directory", s8(c.field("root"))}});
                   return SimResponse::empty(204);
               });
}

} // namespace sim
