#pragma once

// The Console tab: the power row, the server's live output, the connection's status and the
// command field.
//
// Output comes from the server's shared console connection (the live-servers owner's; the tab
// holds it while it lives) into the tab's ConsoleState, which the pane mirrors. Commands and
// power signals go over HTTP through the owner; a failure shows the panel's words under the
// command field, and a failed command comes back into the field when it is still empty.

#include "app_export.h"
#include "core/client.h"
#include "core/command_history.h"
#include "core/models.h"
#include "core/permissions.h"
#include "ui/pages/server/permission_gate.h"
#include "view_state/console_state.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

class ConsoleSession;
class LiveServers;
class ConsoleView;
class LinkButton;
class Pwr;
class QLabel;
class QLineEdit;
class StatusOrb;
class VantorField;
struct ConsoleConnection;

// Object names: "powerStart", "powerRestart", "powerStop", "powerKill", "consoleCaption",
// "consoleView", "commandField", "commandSend", "commandError", "consoleConnection" (the dot),
// "consoleStatus", "consoleRetry", "saveOutput", "findBar", "findField", "findCount",
// "findNext", "findPrevious".
class VANTOR_APP_EXPORT ConsoleTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    // On the server's connection, opened now unless another holder has it already; then the
    // tab asks it to replay the recent log.
    ConsoleTab(VantorServer server, LiveServers& live, QWidget* parent = nullptr);
    ~ConsoleTab() override;

    const ConsoleState& state() const { return _state; }
    ConsoleView* view() const { return _view; }
    VantorField* commandField() const { return _command; }
    ConsoleSession& session() const { return *_session; }
    bool hasSocket() const;
    const CommandHistory& history() const { return _history; }
    // The text under the command field ("" when none).
    QString errorText() const;
    QString statusText() const;

    // Sends the field's text, trimmed, as a console command; nothing when only white space.
    void sendCommand();
    // Writes the kept output, plain, to `path`; false (with the reason under the field) when it
    // cannot be written.
    bool saveOutput(const QString& path);
    void openFind();
    // Enables the power buttons that make sense in that state; an unknown state enables all.
    void setPowerState(const QString& state);
    // What the user may do here: power buttons and the command field they may not use are
    // disabled and say which permission is missing.
    void setPermissions(VantorPermissions held) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void power(const QString& signal);
    QCoro::Task<bool> askBeforeKill();
    void sendPower(const QString& signal);
    void showError(const QString& text);
    void showConnection(const ConsoleConnection& connection);
    void updateStatusText();
    void updatePlaceholder();
    void findStep(bool backwards, bool refine = false);
    void chooseSaveFile();

    VantorServer _server;
    ConsoleState _state;
    LiveServers& _live;
    std::shared_ptr<ConsoleSession> _session;
    CommandHistory _history;
    ConsoleView* _view = nullptr;
    VantorField* _command = nullptr;
    QLabel* _error = nullptr;
    StatusOrb* _statusOrb = nullptr;
    QLabel* _status = nullptr;
    LinkButton* _retry = nullptr;
    QWidget* _findBar = nullptr;
    QLineEdit* _findField = nullptr;
    QLabel* _findCount = nullptr;
    Pwr* _start = nullptr;
    Pwr* _restart = nullptr;
    Pwr* _stop = nullptr;
    Pwr* _kill = nullptr;
    VantorPermissions _held = VantorPermissions::everything();
    QTimer _countdown;      // the "reconnecting in N s" text, once a second
    QElapsedTimer _waiting; // since the reconnection was announced
    int _retryInMs = 0;
    QString _statusReason;
    QString _powerState; // as the daemon last said, "" until it has
    int _phase = 0;
    bool _focused = false; // the command field got the focus on first showing
    bool _settingText = false;
};
