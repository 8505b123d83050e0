#pragma once

// The server list: a header with the search field, and the grid of server cards.

#include "app_export.h"
#include "core/client.h"
#include "view_state/home_store.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class LiveServers;
class QBoxLayout;
class QLabel;
class QMenu;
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
// With a store (setStore), favourites come first, then the groups, then the other servers,
// each under a heading that folds; a card's menu stars it, moves it to a group and marks it for
// watching. "/" puts the focus in the search field. Below kNarrowFrom the search field stands
// under the heading and takes the full width.
// Object names: "homePage", "homeSearch", "homeEmpty", "homeGrid", "homeStoreNotice", and
// "homeIncomplete" with "homeRetry" while the list is known to miss servers; the card menu is
// "cardMenu" with actions "menuFavourite", "menuWatch", "menuGroup:" + name, "menuNoGroup" and
// "menuNewGroup".
class VANTOR_APP_EXPORT HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowFrom = 640;
    // Headings' keys of the two sections that are not groups; a group's is "g:" + its name.
    static inline const QString kFavourites = QStringLiteral("*favourites");
    static inline const QString kOthers = QStringLiteral("*others");

    HomePage(LiveServers& live, QString query, QWidget* parent = nullptr);
    ~HomePage() override;

    // The arrangement to show and change (not owned; may be null for a plain list).
    void setStore(HomeStore* store);
    // What the profile could not read or keep besides the store's own file ("" for nothing).
    void setProfileProblem(const QString& problem);
    HomeStore* store() const { return _store; }
    // The store's groups for the frame's rail (null without a store); deleted with the page.
    QWidget* groupRail() const { return _groupRail; }
    bool isNarrow() const { return _narrow; }
    // The menu a right click on that server's card opens, at `globalPos` (not yet shown).
    QMenu* cardMenu(const QString& identifier);

    // `accountHasServers` tells an empty account from a search that matched nothing (by
    // default, what `servers` says).
    void setServers(std::vector<VantorServer> servers, std::optional<bool> accountHasServers = {});
    // Says that the list is incomplete and why, with a retry ("" hides it).
    void setListProblem(const QString& problem);

    VantorField* searchField() const { return _search; }
    home_detail::CardGrid* grid() const { return _grid; }

Q_SIGNALS:
    void searchChanged(const QString& text);
    // A click on a server's card.
    void openRequested(const VantorServer& server);
    void retryRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showEmptyText();
    void arrange();
    void showStoreNotice();
    void chooseLayout();

    VantorField* _search;
    QWidget* _incomplete;
    QLabel* _problem;
    QLabel* _empty;
    home_detail::CardGrid* _grid;
    QStackedLayout* _stack;
    bool _accountHasServers = false;
    std::vector<VantorServer> _shown;
    QPointer<HomeStore> _store;
    QPointer<QWidget> _groupRail;
    QSet<QString> _folded; // the headings folded that are not groups (not kept)
    QLabel* _storeNotice;
    QString _profileProblem;
    QBoxLayout* _header;
    QBoxLayout* _page;
    bool _narrow = false;
    bool _laidOut = false;
};
