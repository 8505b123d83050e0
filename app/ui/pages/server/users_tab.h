#pragma once

// The Users tab: the people the server is shared with, each with their e-mail address, user
// name, two-factor state and how many permissions they hold, "Edit" and a bin; "Add user" above.
// The editor (a dialog) takes an e-mail address for a new subuser and the permissions, grouped
// as the panel's catalogue groups them with its descriptions, a whole group at a time if wanted.
// What the signed-in user does not hold cannot be given (the box is disabled and says so), and
// actions their own permissions rule out are disabled with the reason. Removing asks first.

#include "app_export.h"
#include "core/client.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/server/permission_gate.h"

#include <QHash>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class RowList;
class VantorBtn;
class VantorField;

// Object names: "addSubuser", "subuserList"; rows "subuserRow" with "subuserEdit" and
// "subuserDelete".
class VANTOR_APP_EXPORT UsersTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    UsersTab(VantorServer server, VantorApi& api, VantorPermissions held,
             QWidget* parent = nullptr);

    RowList* list() const { return _list; }
    const std::vector<VantorSubuser>& subusers() const { return _subusers; }
    void setPermissions(VantorPermissions held) override;

    void load();
    // Opens the editor for a new subuser, or for the one with `uuid`.
    void edit(const QString& uuid);
    void remove(const QString& uuid);

private:
    void present();
    QCoro::Task<> openEditor(QString uuid);

    VantorServer _server;
    VantorApi& _api;
    VantorPermissions _held;
    std::vector<VantorSubuser> _subusers;
    std::vector<PermissionGroup> _catalogue;
    VantorBtn* _add = nullptr;
    RowList* _list = nullptr;
    QLabel* _loadError = nullptr;
};

// Object names: "subuserEditor", "subuserEmail", "subuserEmailError", "permissionsError",
// "subuserError", "subuserSave"; a box "perm:<group>.<key>" per permission and "group:<group>"
// per group.
class VANTOR_APP_EXPORT SubuserEditor : public VantorDialog {
    Q_OBJECT
public:
    SubuserEditor(QString server, VantorApi& api, const std::vector<PermissionGroup>& catalogue,
                  VantorPermissions held, std::optional<VantorSubuser> subuser, QWidget* owner);

    QStringList chosen() const;

Q_SIGNALS:
    void saved();

private:
    void save();
    void showErrors(const QHash<QString, QString>& fields, const QString& other);
    void syncGroup(const QString& group);

    QString _server;
    VantorApi& _api;
    std::optional<VantorSubuser> _subuser;
    VantorField* _email = nullptr;
    QLabel* _emailError = nullptr;
    QLabel* _permissionsError = nullptr;
    QLabel* _error = nullptr;
    QHash<QString, QCheckBox*> _boxes;               // by permission
    QHash<QString, QCheckBox*> _groups;              // by group
    QHash<QString, QList<QCheckBox*>> _groupMembers; // the boxes a group box sets
    bool _syncing = false;
};
