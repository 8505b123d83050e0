#pragma once

// The server list: a header with the search field, and the grid of server cards.

#include "app_export.h"
#include "core/client.h"

#include <QString>
#include <QWidget>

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

    void setServers(std::vector<VantorServer> servers);
    // Says that the list is incomplete and why, with a retry ("" hides it).
    void setListProblem(const QString& problem);

    VantorField* searchField() const { return _search; }
    home_detail::CardGrid* grid() const { return _grid; }

Q_SIGNALS:
    void searchChanged(const QString& text);
    // A click on a server's card.
    void openRequested(const VantorServer& server);
    // A power button of a card; the page waits for nothing.
    void powerRequested(const QString& identifier, const QString& signal);
    void retryRequested();

private:
    VantorField* _search;
    QWidget* _incomplete;
    QLabel* _problem;
    QLabel* _empty;
    home_detail::CardGrid* _grid;
    QStackedLayout* _stack;
};
