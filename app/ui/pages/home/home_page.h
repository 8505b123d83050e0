#pragma once

// The server list: a header with the search field, and the grid of server cards.

#include "app_export.h"
#include "core/client.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;
class LinkButton;
class VantorField;

namespace home_detail {
class CardGrid;
}

// `query` is the controller's kept search text: the field starts with it so that the field and
// the filter agree when the page is built anew; searchChanged carries the field's whole text
// after every change the user makes (not that first text). The controller calls setServers with
// the filtered list whenever the list or the query changes.
// Object names: "homePage", "homeSearch", "homeEmpty", "homeGrid", and "homeIncomplete" with
// "homeRetry" while the list is known to miss servers.
class VANTOR_APP_EXPORT HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(VantorApi& api, QString query, QWidget* parent = nullptr);

    // `accountHasServers` tells an empty account from a search that matched nothing (by
    // default, what `servers` says).
    void setServers(std::vector<VantorServer> servers, std::optional<bool> accountHasServers = {});
    // The outcome of a power request from a card: "" when it went through, else the text to
    // show on that server's card.
    void powerAnswered(const QString& identifier, const QString& error);
    // Says that the list is incomplete and why, with a retry ("" hides it).
    void setListProblem(const QString& problem);

    VantorField* searchField() const { return _search; }
    home_detail::CardGrid* grid() const { return _grid; }

Q_SIGNALS:
    void searchChanged(const QString& text);
    // A click on a server's card.
    void openRequested(const VantorServer& server);
    // A power button of a card; its buttons stay busy until powerAnswered().
    void powerRequested(const QString& identifier, const QString& signal);
    void retryRequested();

private:
    void showEmptyText();

    VantorField* _search;
    QWidget* _incomplete;
    QLabel* _problem;
    QLabel* _empty;
    home_detail::CardGrid* _grid;
    QStackedLayout* _stack;
    bool _accountHasServers = false;
};
