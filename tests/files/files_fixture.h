#pragma once

// A fake panel that serves one server's files and startup variables the way the panel does
// (listings in no particular order, contents as raw bytes), records every request, and answers
// the program's dialogs from a script.

#include "fake_panel.h"

#include "core/client.h"
#include "core/models.h"

#include "ui/controls/link_button.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QUrlQuery>

#include <deque>

inline const QByteArray kServer = "srv1";

inline VantorServer testServer() {
    return VantorServer::fromJson(nlohmann::ordered_json{
        {"object", "server"}, {"attributes", {{"identifier", "srv1"}, {"name", "Test"}}}});
}

inline nlohmann::ordered_json fileJson(const char* name, bool isFile, qint64 size = 0) {
    return {{"object", "file_object"},
            {"attributes", {{"name", name}, {"is_file", isFile}, {"size", size}}}};
}

inline nlohmann::ordered_json panelError(const char* detail, const char* status = "400") {
    return {{"errors", nlohmann::ordered_json::array(
                           {{{"code", "BadRequest"}, {"status", status}, {"detail", detail}}})}};
}

class FilesPanel : public FakePanel {
public:
    // Folder → its entries as the panel lists them; a folder missing here answers 404.
    QMap<QString, Json> listings;
    // File → its bytes; missing: 404.
    QMap<QString, QByteArray> files;
    // Status for the change routes (write, delete, create-folder, rename, variable): 204 or an
    // error status answered with the panel's error body.
    int changeStatus = 204;
    QByteArray changeError = "The server refused that.";
    Json variables = Json::array();
    Json startupMeta = Json::object(); // beside the variables: the images offered, ...

    static QByteArray base(const char* rest) { return "/api/client/servers/" + kServer + rest; }

    FilesPanel() {
        on("GET", base("/files/list"), [this](const SimRequest& r) {
            const QString dir = r.queryValue(QStringLiteral("directory")).value_or(QString());
            if (!listings.contains(dir))
                return SimResponse::json(
                    404, panelError("The requested file or directory could not be found.", "404"));
            return SimResponse::json(200, Json{{"object", "list"}, {"data", listings[dir]}});
        });
        on("GET", base("/files/contents"), [this](const SimRequest& r) {
            const QString file = r.queryValue(QStringLiteral("file")).value_or(QString());
            if (!files.contains(file))
                return SimResponse::json(
                    404, panelError("The requested file or directory could not be found.", "404"));
            return SimResponse::text(200, files[file], "text/plain");
        });
        for (const char* route : {"/files/write", "/files/delete", "/files/create-folder"})
            on("POST", base(route), [this](const SimRequest&) { return change(); });
        on("PUT", base("/files/rename"), [this](const SimRequest&) { return change(); });
        on("PUT", base("/startup/variable"), [this](const SimRequest&) { return change(); });
        on("GET", base("/startup"), [this](const SimRequest&) {
            return SimResponse::json(
                200, Json{{"object", "list"}, {"data", variables}, {"meta", startupMeta}});
        });
    }

    SimResponse change() const {
        if (changeStatus < 300)
            return SimResponse::empty(changeStatus);
        return SimResponse::json(changeStatus, panelError(changeError.constData()));
    }

    QList<SimRequest> sent(const QByteArray& method, const char* tail) const {
        QList<SimRequest> out;
        for (const SimRequest& r : requests())
            if (r.method == method && r.rawPath == base(tail))
                out.append(r);
        return out;
    }
    // The "directory" of every listing asked for, in order.
    QStringList listed() const {
        QStringList out;
        for (const SimRequest& r : sent("GET", "/files/list"))
            out.append(r.queryValue(QStringLiteral("directory")).value_or(QString()));
        return out;
    }
    int changes() const {
        int n = 0;
        for (const SimRequest& r : requests())
            if (r.method != "GET")
                ++n;
        return n;
    }
};

// Answers every dialog from a script and keeps what each one said. An answer is "confirm" (the
// question's confirming action, the prompt's OK, the alert's OK), "cancel", or "text:<typed>"
// (a prompt's OK after typing). With no answer left a dialog is cancelled.
struct DialogScript {
    struct Seen {
        QString kind;    // the dialog's object name: "confirm", "prompt", "vantorAlert"
        QString message; // the question's or alert's text, the prompt's title
        QString confirm; // the confirming button's caption
        QString text;    // a question's line under its title
    };
    std::deque<QString> answers;
    QList<Seen> seen;

    void install() {
        dialog_test::setHandler([this](VantorDialog& d) {
            Seen s;
            s.kind = d.objectName();
            if (auto* a = d.findChild<QLabel*>(QStringLiteral("alertMessage")))
                s.message = a->text();
            else
                s.message = d.windowTitle();
            auto* confirm = d.findChild<QAbstractButton*>(QStringLiteral("confirmAction"));
            if (confirm)
                s.confirm = confirm->text();
            if (auto* t = d.findChild<QLabel*>(QStringLiteral("confirmText")))
                s.text = t->text();
            seen.append(s);
            const QString answer = answers.empty() ? QStringLiteral("cancel") : answers.front();
            if (!answers.empty())
                answers.pop_front();
            if (answer.startsWith(QLatin1String("text:"))) {
                if (auto* f = d.findChild<QLineEdit*>(QStringLiteral("promptField"))) {
                    f->clear();
                    f->insert(answer.mid(5));
                }
                d.accept();
            } else if (answer == QLatin1String("confirm")) {
                d.accept();
            } else {
                d.reject();
            }
        });
    }
    QStringList messages() const {
        QStringList out;
        for (const Seen& s : seen)
            out.append(s.message);
        return out;
    }
};
