#pragma once

// The Console tab: the power row, the server's live output and the command field.
//
// On creation it starts the server's ConsoleSession (socket, auth, logs, token renewal) and keeps
// it while the tab lives; output pieces go into the tab's ConsoleState, which the pane mirrors.
// Commands and power signals go over HTTP and report nothing.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/console_state.h"

#include <QWidget>

#include <memory>

class ConsoleSession;
class ConsoleView;
class VantorField;

// Object names: "powerStart", "powerRestart", "powerStop", "powerKill", "consoleCaption",
// "consoleView", "commandField", "commandSend".
class VANTOR_APP_EXPORT ConsoleTab : public QWidget {
    Q_OBJECT
public:
    ConsoleTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);
    // Closes the session and its socket.
    ~ConsoleTab() override;

    const ConsoleState& state() const { return _state; }
    ConsoleView* view() const { return _view; }
    VantorField* commandField() const { return _command; }
    bool hasSocket() const;

    // Sends the field's text, trimmed, as a console command; nothing when only white space.
    void sendCommand();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void power(const QString& signal);

    VantorServer _server;
    ConsoleState _state;
    ConsoleSession* _session = nullptr; // a child: closed and deleted with the tab
    ConsoleView* _view = nullptr;
    VantorField* _command = nullptr;
    bool _focused = false; // the command field got the focus on first showing
};
