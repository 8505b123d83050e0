#pragma once

// One server's workspace: a back link, the server's identifier and name, the row of seven tabs
// and the selected tab's content. Only the selected tab's content exists: choosing another tab
// deletes the shown one with all it holds (the console's socket closes), and coming back builds
// it afresh. A click on the selected pill leaves the content exactly as it is.

#include "core/client.h"
#include "core/models.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PillTabs;
class QVBoxLayout;

class ServerPage : public QWidget {
public:
    ServerPage(VantorServer server, VantorApi& api, std::function<void()> onBack,
               QWidget* parent = nullptr);

    static QStringList tabLabels();

    const VantorServer& server() const { return _server; }
    int tab() const { return _tab; }
    // The shown tab's content.
    QWidget* content() const { return _content; }
    PillTabs* tabs() const { return _tabs; }

    // What a click on the pill at `position` does.
    void selectTab(int position);

private:
    QWidget* makeContent(int position);

    VantorServer _server;
    VantorApi& _api;
    std::function<void()> _onBack;
    int _tab = 0;
    int _shown = -1; // the position whose content exists
    PillTabs* _tabs = nullptr;
    QPointer<QWidget> _content;
    QVBoxLayout* _contentArea = nullptr;
};

namespace server_page {

// Asks for one line of text: a dialog titled `label` with one field of that label, "Cancel" and
// "OK". OK gives the text trimmed of white space; Cancel or closing the dialog gives nothing.
// Enter in the field does nothing of its own. Object names: "prompt", "promptField",
// "promptCancel", "promptOk".
QCoro::Task<std::optional<QString>> _prompt(QWidget* context, QString label);

} // namespace server_page
