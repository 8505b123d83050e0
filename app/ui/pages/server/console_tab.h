#pragma once

// The Console tab: the power row, the server's live output and the command field.
//
// On creation it asks the panel for a console socket and keeps it while the tab lives; output
// pieces go into the tab's ConsoleState, which the pane mirrors. Commands and power signals go
// over HTTP and report nothing. The panel's console tokens expire while a console is open, so
// when the daemon warns of that (or rejects the token) the tab fetches fresh credentials and
// authenticates the same socket again.

#include "app_export.h"
#include "core/client.h"
#include "core/console_protocol.h"
#include "core/models.h"
#include "ui/pages/server/console_state.h"

#include <QWidget>

#include <memory>

class ConsoleView;
class VantorField;

// Object names: "powerStart", "powerRestart", "powerStop", "powerKill", "consoleCaption",
// "consoleView", "commandField", "commandSend".
class VANTOR_APP_EXPORT ConsoleTab : public QWidget {
    Q_OBJECT
public:
    ConsoleTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);
    // Closes the socket, if one was kept.
    ~ConsoleTab() override;

    const ConsoleState& state() const { return _state; }
    ConsoleView* view() const { return _view; }
    VantorField* commandField() const { return _command; }
    bool hasSocket() const { return bool(_socket); }

    // Sends the field's text, trimmed, as a console command; nothing when only white space.
    void sendCommand();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _connect();
    void _renew();
    void listen(std::unique_ptr<ConsoleChannel> socket);
    void onMessage(const console_protocol::Decoded& message);
    void power(const QString& signal);

    VantorServer _server;
    VantorApi& _api;
    ConsoleState _state;
    std::unique_ptr<ConsoleChannel> _socket;
    ConsoleView* _view = nullptr;
    VantorField* _command = nullptr;
    bool _authenticated = false; // an "auth success" has come, and "send logs" has gone
    bool _renewing = false;      // fresh credentials are on their way
    int _reauthPending = 0;      // renewed tokens sent whose "auth success" has not come
    bool _focused = false;       // the command field got the focus on first showing
};
