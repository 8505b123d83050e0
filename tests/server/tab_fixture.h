#pragma once

// What the tab suites share: a fake panel that answers each route with what the test sets (and
// records every request), and a stand-in for the user at every dialog.

#include "await.h"
#include "fake_panel.h"

#include "core/models.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include <map>

namespace tab_test {

using Json = nlohmann::ordered_json;

inline VantorServer server(const QString& id = QStringLiteral("ab12cd34"),
                           const QString& name = QStringLiteral("Lobby"),
                           const QString& description = QString()) {
    return VantorServer::fromJson(Json{{"object", "server"},
                                       {"attributes",
                                        {{"identifier", id.toStdString()},
                                         {"name", name.toStdString()},
                                         {"description", description.toStdString()}}}});
}

inline Json list(Json items) {
    return Json{{"object", "list"}, {"data", std::move(items)}};
}

inline SimResponse panelError(int status, const char* detail) {
    return SimResponse::json(status, Json{{"errors",
                                           {{{"code", "DisplayException"},
                                             {"status", std::to_string(status)},
                                             {"detail", detail}}}}});
}

// Answers per "METHOD path"; a route answered with a changing value reads it at request time.
class TabPanel : public FakePanel {
public:
    void set(const QByteArray& method, const QByteArray& path, SimResponse response) {
        _answers[method + ' ' + path] = std::move(response);
        on(method, path,
           [this, key = method + ' ' + path](const SimRequest&) { return _answers.at(key); });
    }
    int count(const QByteArray& method, const QByteArray& path) const {
        int n = 0;
        for (const SimRequest& r : requests())
            n += r.method == method && r.rawPath == path;
        return n;
    }
    Json lastBody(const QByteArray& method, const QByteArray& path) const {
        Json body;
        for (const SimRequest& r : requests())
            if (r.method == method && r.rawPath == path)
                body = Json::parse(r.body.toStdString(), nullptr, false);
        return body;
    }

private:
    std::map<QByteArray, SimResponse> _answers;
};

// The user at the dialogs: notes each one ("title" or, for a message, its text) and answers it
// by clicking the button of the object name given for that kind of dialog. A dialog whose
// answer is empty stays open.
struct User {
    QStringList seen;
    QString confirmWith = QStringLiteral("confirmAction"); // or "confirmCancel", or "" to wait
    bool tickOption = false; // ticks a question's check box before answering
    QString promptText;
    QString promptWith = QStringLiteral("promptOk");
    bool closeAlerts = true;
    QList<QPointer<VantorDialog>> open;

    void install() {
        dialog_test::setHandler([this](VantorDialog& d) {
            QString click;
            if (d.objectName() == QLatin1String("vantorAlert")) {
                seen << d.findChild<QLabel*>(QStringLiteral("alertMessage"))->text();
                click = closeAlerts ? QStringLiteral("alertOk") : QString();
            } else if (d.objectName() == QLatin1String("confirm")) {
                seen << d.windowTitle();
                click = confirmWith;
                auto* option = d.findChild<QAbstractButton*>(QStringLiteral("confirmOption"));
                if (tickOption && option != nullptr && !click.isEmpty())
                    option->click();
            } else if (d.objectName() == QLatin1String("prompt")) {
                seen << d.windowTitle();
                d.findChild<VantorField*>(QStringLiteral("promptField"))->setText(promptText);
                click = promptWith;
            }
            if (click.isEmpty()) {
                open << &d;
                return;
            }
            d.findChild<QAbstractButton*>(click)->click();
        });
    }
    ~User() { dialog_test::setHandler({}); }
};

} // namespace tab_test
