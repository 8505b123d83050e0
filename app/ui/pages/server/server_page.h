#pragma once

// One server's workspace: a back link, the server's identifier and name with its live state, the
// row of tabs and the selected tab's content. Only the selected tab's content exists:
// choosing another tab deletes the shown one with all it holds, and coming back builds it afresh.
// A click on the selected pill leaves the content exactly as it is.
//
// The page holds the server's console connection (the live-servers owner's, shared with the
// Console tab and the watcher), not the tab, so that the header's state and figures stay live on
// every tab; the socket closes when its last holder lets go. The page also owns the transfer
// list that Files and Backups show: downloads and uploads go on while other tabs are shown, and
// stop only when the page goes (leaving asks first while any is under way).
//
// A subuser sees the tabs their permissions keep closed disabled, with the reason on the pill.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "view_state/live_state.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include <qcoro/qcorotask.h>

class ConsoleSession;
class ElidedLabel;
class LiveServers;
class PillTabs;
class QLabel;
class QVBoxLayout;
class StatusOrb;
class TransferList;

class VANTOR_APP_EXPORT ServerPage : public QWidget {
    Q_OBJECT
public:
    ServerPage(VantorServer server, LiveServers& owner, QWidget* parent = nullptr);
    ~ServerPage() override;

    static QStringList tabLabels();

    const VantorServer& server() const { return _server; }
    int tab() const { return _tab; }
    // The shown tab's content.
    QWidget* content() const { return _content; }
    PillTabs* tabs() const { return _tabs; }
    ConsoleSession& session() const { return *_session; }
    TransferList& transfers() const { return *_transfers; }
    const LiveState& liveState() const { return _live; }
    // What the signed-in user may do here: everything until the server's record says otherwise.
    const VantorPermissions& permissions() const { return _permissions; }
    void setPermissions(VantorPermissions permissions);
    // A tab the permissions keep closed cannot be chosen; its pill says why.
    bool tabAllowed(int position) const;

    // What a click on the pill at `position` does. Moving away from a tab whose content holds
    // unsaved changes asks first; transfers go on.
    void selectTab(int position);
    // Whether the page may go (leaving it, signing out, closing the window): true at once unless
    // the editor holds unsaved changes or transfers are under way, else the user's answer to one
    // question about both; on yes the transfers are stopped.
    QCoro::Task<bool> mayClose();
    // Unsaved changes or transfers under way: mayClose() would ask.
    bool holdsWork() const;

Q_SIGNALS:
    // The back link: the receiver may delete this page.
    void backRequested();
    // The panel took a change to the server's record made on this page (a new name or image);
    // the page already shows it.
    void serverChanged(const VantorServer& server);

private:
    // The tab's content with the user's permissions handed over.
    QWidget* makeContent(int position);
    QWidget* buildContent(int position);
    QCoro::Task<> loadPermissions();
    void showTab(int position);
    QCoro::Task<> switchWhenAllowed(int position);
    QCoro::Task<bool> mayDiscardEdits();
    void showLive();
    void takeChange(VantorServer server);

    VantorServer _server;
    LiveServers& _owner;
    VantorApi& _api;
    int _tab = 0;
    int _shown = -1; // the position whose content exists
    PillTabs* _tabs = nullptr;
    QPointer<QWidget> _content;
    QVBoxLayout* _contentArea = nullptr;
    std::shared_ptr<ConsoleSession> _session;
    TransferList* _transfers = nullptr; // a child: stopped with the page
    LiveState _live;
    VantorPermissions _permissions = VantorPermissions::everything();
    ElidedLabel* _title = nullptr;
    StatusOrb* _orb = nullptr;
    QLabel* _state = nullptr;
    QLabel* _figures = nullptr;
};
