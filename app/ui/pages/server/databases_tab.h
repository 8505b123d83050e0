#pragma once

// The Databases tab: "Create database" (a name asked for), then the server's databases, each as
// "user@host:port" with a bin. A click on a row copies: the connection text first, then the
// password in its place when there is one ("Password copied."). The password is never shown.
// Deleting asks once first; every failed action says the panel's message.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class RowList;

class VANTOR_APP_EXPORT DbsState {
public:
    const std::vector<VantorDatabase>& databases() const { return _dbs; }
    void setDatabases(std::vector<VantorDatabase> dbs) { _dbs = std::move(dbs); }

    // "username@host:port", nothing else between them: what is copied.
    static QString address(const VantorDatabase& db);
    // The same as the row shows it: each of the panel's parts escaped on its own.
    static QString shownAddress(const VantorDatabase& db);
    // "mysql://username@host:port/name": where to connect, never with the password.
    static QString connectionText(const VantorDatabase& db);

private:
    std::vector<VantorDatabase> _dbs;
};

// Object names: "createDatabase", "databaseList"; rows "databaseRow" with "databaseDelete".
class VANTOR_APP_EXPORT DatabasesTab : public QWidget {
    Q_OBJECT
public:
    DatabasesTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const DbsState& state() const { return _state; }
    RowList* list() const { return _list; }

    void load();
    void create();
    void copy(const VantorDatabase& db);

private:
    void present(std::vector<VantorDatabase> dbs);
    void remove(const VantorDatabase& db);

    VantorServer _server;
    VantorApi& _api;
    DbsState _state;
    RowList* _list = nullptr;
    QLabel* _loadError = nullptr; // why the list shown is not fresh
};
