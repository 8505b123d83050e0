#pragma once

// The Databases tab: "Create database" (a name asked for) with the server's database limit, then
// the server's databases, each as "user@host:port" with "Copy password" (when the panel shows it
// to this user; the row says so when it does not), "Copy connection", "New password" and a bin.
// A new password is asked for first, then shown once and copied. Passwords never stand in a row
// and never go to a log. Deleting asks once first; every failed action says the panel's message.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/permission_gate.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractButton;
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
    // The list always asks for passwords: one that did not come is one the panel withholds
    // from this user.
    static bool passwordWithheld(const VantorDatabase& db) { return db.password().isEmpty(); }
    // The row's line: the address, and that the password is withheld when it is.
    static QString detail(const VantorDatabase& db);
    // "1 of 2 databases", what the limit means at or beyond it, "" when the panel says nothing.
    static QString limitText(std::size_t count, std::optional<std::int64_t> limit);
    static bool canCreate(std::size_t count, std::optional<std::int64_t> limit);

private:
    std::vector<VantorDatabase> _dbs;
};

// Object names: "createDatabase", "databaseLimit", "databaseList"; rows "databaseRow" with
// "databaseCopyPassword" (only when shown), "databaseCopyConnection", "databaseRotate",
// "databaseDelete".
class VANTOR_APP_EXPORT DatabasesTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    DatabasesTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const DbsState& state() const { return _state; }
    RowList* list() const { return _list; }

    void load();
    void create();
    // What the user may do here: controls for the rest are disabled and say why.
    void setPermissions(VantorPermissions held) override;
    void copyPassword(const VantorDatabase& db);
    void copyConnection(const VantorDatabase& db);
    void rotate(const VantorDatabase& db);

private:
    void present(std::vector<VantorDatabase> dbs);
    void remove(const VantorDatabase& db);
    QCoro::Task<std::optional<VantorDatabase>> askAndRotate(VantorDatabase db);
    void showNewPassword(const VantorDatabase& db);
    // Copies and says so; a clipboard that refuses is said instead.
    void copyAndSay(const QString& text, const QString& said);

    VantorServer _server;
    VantorApi& _api;
    DbsState _state;
    RowList* _list = nullptr;
    QLabel* _loadError = nullptr; // why the list shown is not fresh
    QLabel* _limit = nullptr;
    QAbstractButton* _create = nullptr;
    VantorPermissions _held = VantorPermissions::everything();
    bool _presented = false;
};
