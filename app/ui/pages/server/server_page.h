#pragma once

// One server's workspace: a back link, the server's identifier and name, the row of seven tabs
// and the selected tab's content. Only the selected tab's content exists: choosing another tab
// deletes the shown one with all it holds (the console's socket closes), and coming back builds
// it afresh. A click on the selected pill leaves the content exactly as it is.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class PillTabs;
class QVBoxLayout;

class VANTOR_APP_EXPORT ServerPage : public QWidget {
    Q_OBJECT
public:
    ServerPage(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    static QStringList tabLabels();

    const VantorServer& server() const { return _server; }
    int tab() const { return _tab; }
    // The shown tab's content.
    QWidget* content() const { return _content; }
    PillTabs* tabs() const { return _tabs; }

    // What a click on the pill at `position` does. Moving away from a tab whose content holds
    // unsaved work asks first (see mayClose()).
    void selectTab(int position);
    // Whether the shown content may go (leaving the page, signing out): true unless it holds
    // unsaved work and the user keeps it.
    QCoro::Task<bool> mayClose();

Q_SIGNALS:
    // The back link: the receiver may delete this page.
    void backRequested();

private:
    QWidget* makeContent(int position);
    void showTab(int position);
    QCoro::Task<> switchWhenAllowed(int position);

    VantorServer _server;
    VantorApi& _api;
    int _tab = 0;
    int _shown = -1; // the position whose content exists
    PillTabs* _tabs = nullptr;
    QPointer<QWidget> _content;
    QVBoxLayout* _contentArea = nullptr;
};
