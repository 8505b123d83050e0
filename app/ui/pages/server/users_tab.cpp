/*
 * Lists a server's subusers and edits them in a dialog of permission boxes. UsersTab keeps the
 * last loaded list and rebuilds its rows from it whenever the list or the viewer's own permissions
 * change; after a save or a removal it loads again rather than patching the list. The permission
 * catalogue is fetched when an editor is first opened and kept for later ones. SubuserEditor turns
 * the catalogue into boxes, collects the ticked names in chosen() and stays open with messages
 * when the panel refuses.
 */
#include "ui/pages/server/users_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_check.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/confirm.h"
#include "ui/pages/server/load_error.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Shown ticked and locked in the editor, and left out of what chosen() returns.
const QString kAlwaysGiven = QStringLiteral("websocket.connect");

// The permission's key within its group, as the catalogue names it.
QString keyOf(const QString& permission) {
    // Everything after the first dot: "user.create" gives "create", and a name with more dots
    // keeps the later ones.
    return permission.section(QLatin1Char('.'), 1);
}

} // namespace

// ---- UsersTab ----

UsersTab::UsersTab(VantorServer server, VantorApi& api, VantorPermissions held, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api), _held(std::move(held)) {
    setObjectName(QStringLiteral("usersTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _add = new VantorBtn(QStringLiteral("Add user"), false, this);
    _add->setObjectName(QStringLiteral("addSubuser"));
    connect(_add, &QAbstractButton::clicked, this, [this] { edit(QString()); });
    col->addWidget(_add);
    _loadError = loadErrorLine(this);
    col->addWidget(_loadError);
    _list = new RowList(this);
    _list->setObjectName(QStringLiteral("subuserList"));
    col->addWidget(_list, 1);
    // Needs _add and _list to exist, as it gates the one and fills the other. It draws an empty
    // list first; load() fills it when the panel answers.
    setPermissions(_held);
    load();
}

void UsersTab::setPermissions(VantorPermissions held) {
    _held = std::move(held);
    // Back to the open state before gating, so that a reason left by earlier permissions does not
    // linger once the permission is held.
    _add->setEnabled(true);
    _add->setToolTip({});
    _add->setAccessibleDescription({});
    permission_gate::gate(_add, _held, "user.create", "add users to this server");
    // The row buttons are gated as they are made, so new permissions mean new rows.
    present();
}

void UsersTab::load() {
    runTask(
        this, _api.subusers(_server.identifier()),
        [this](std::vector<VantorSubuser> list) {
            // A successful load clears an earlier error. A failed one leaves _subusers and the
            // rows as they were, with the error shown above them.
            clearLoadError(_loadError);
            _subusers = std::move(list);
            present();
        },
        [this](const std::exception_ptr& failure) {
            showLoadError(_loadError, QStringLiteral("Users"), failure);
        });
}

void UsersTab::present() {
    QList<QWidget*> rows;
    for (const VantorSubuser& u : _subusers) {
        // One permission reads "1 permission"; every other count, 0 included, takes the plural.
        const int count = int(u.permissions().size());
        const QString detail = QStringList{outside(u.username()).shown(),
                                           u.twoFactor() ? QStringLiteral("Two-factor on")
                                                         : QStringLiteral("Two-factor off"),
                                           count == 1 ? QStringLiteral("1 permission")
                                                      : QStringLiteral("%1 permissions").arg(count)}
                                   .join(QStringLiteral(" \u00B7 "));
        auto* row = new ListRow(outside(u.email()), detail, palette::mutedText());
        row->setObjectName(QStringLiteral("subuserRow"));
        auto* editButton = new LinkButton(QStringLiteral("Edit"), palette::secondary(), row);
        editButton->setObjectName(QStringLiteral("subuserEdit"));
        permission_gate::gate(editButton, _held, "user.update", "change users' permissions");
        // The uuid is captured rather than a reference to `u`, since load() replaces the whole
        // vector while the buttons wait for a click.
        connect(editButton, &QAbstractButton::clicked, this,
                [this, uuid = u.uuid()] { edit(uuid); });
        row->addTrailing(editButton);
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Remove user"), row);
        bin->setObjectName(QStringLiteral("subuserDelete"));
        permission_gate::gate(bin, _held, "user.delete", "remove users from this server");
        connect(bin, &QAbstractButton::clicked, this, [this, uuid = u.uuid()] { remove(uuid); });
        row->addTrailing(bin);
        rows.append(row);
    }
    _list->setRows(rows);
}

void UsersTab::edit(const QString& uuid) {
    // An empty uuid, as the add button sends, matches no subuser and opens the editor for a new
    // one. If the catalogue cannot be fetched the failure is reported here and no editor appears.
    runTask(
        this, openEditor(uuid), [] {},
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

QCoro::Task<> UsersTab::openEditor(QString uuid) {
    QPointer<UsersTab> self(this);
    // Only a successful fetch is stored, so after a failure the next click asks again.
    if (_catalogue.empty()) {
        std::vector<PermissionGroup> catalogue = co_await _api.permissionCatalogue();
        // The tab may have been deleted during the wait; nothing of it, _catalogue included, may
        // be touched until this is checked.
        if (!self)
            co_return;
        _catalogue = std::move(catalogue);
    }
    // Looked up after the wait, so the editor starts from the list as it stands now. It gets a
    // copy, which a reload behind the open dialog cannot disturb.
    std::optional<VantorSubuser> current;
    for (const VantorSubuser& u : _subusers)
        if (u.uuid() == uuid)
            current = u;
    auto* editor =
        new SubuserEditor(_server.identifier(), _api, _catalogue, _held, std::move(current), this);
    connect(editor, &SubuserEditor::saved, this, &UsersTab::load);
    // The editor is freed once its run has ended, whether it was saved or cancelled. deleteLater()
    // lets the signal handling in progress finish first.
    runTask(this, editor->run(), [editor](int) { editor->deleteLater(); });
}

void UsersTab::remove(const QString& uuid) {
    QString email;
    for (const VantorSubuser& u : _subusers)
        if (u.uuid() == uuid)
            email = u.email();
    // The lambda captures nothing and takes all it needs as parameters. Captures would live in
    // `ask`, which is destroyed when remove() returns, while the coroutine still waits for the
    // answer; parameters are copied into the coroutine itself.
    auto ask = [](UsersTab* tab, VantorApi* api, QString server, QString id,
                  QString address) -> QCoro::Task<bool> {
        if (!co_await dialogs::confirm(
                tab, outside(address).in(QStringLiteral("Remove %1 from this server?")),
                QStringLiteral("They lose every permission here at once, and an open console of "
                               "theirs is cut."),
                QStringLiteral("Remove")))
            co_return false;
        co_await api->deleteSubuser(server, id);
        co_return true;
    };
    runTask(
        this, ask(this, &_api, _server.identifier(), uuid, email),
        [this](bool removed) {
            if (removed)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

// ---- SubuserEditor ----

SubuserEditor::SubuserEditor(QString server, VantorApi& api,
                             const std::vector<PermissionGroup>& catalogue, VantorPermissions held,
                             std::optional<VantorSubuser> subuser, QWidget* owner)
    : VantorDialog(owner, subuser ? QStringLiteral("Edit user") : QStringLiteral("Add user")),
      _server(std::move(server)),
      _api(api),
      _subuser(std::move(subuser)) {
    // The title above tests `subuser` before it is moved into _subuser, as the base class is
    // initialised first. From here on only _subuser may be read: set means editing, empty means
    // adding.
    setObjectName(QStringLiteral("subuserEditor"));
    setMinimumWidth(620);
    if (_subuser) {
        auto* who = vantorLabel(outside(_subuser->email()).shown(), TextSlot::MediumTitle, this);
        who->setObjectName(QStringLiteral("subuserWho"));
        body()->addWidget(who);
    } else {
        // Exists only when adding. When editing it stays null, so save() looks at _subuser before
        // reading it.
        _email = vantorField(QStringLiteral("E-mail address"), this);
        _email->setObjectName(QStringLiteral("subuserEmail"));
        _email->setMaxLength(191);
        body()->addWidget(_email);
        body()->addWidget(vantorLabel(
            QStringLiteral("Someone without an account here gets one, and an e-mail to set "
                           "its password."),
            TextSlot::SmallBody, this));
    }
    _emailError = errorLine(QStringLiteral("subuserEmailError"), this);
    body()->addWidget(_emailError);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(360);
    auto* inner = new QWidget;
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 8, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    const QStringList has = _subuser ? _subuser->permissions() : QStringList{};
    int row = 0;
    for (const PermissionGroup& group : catalogue) {
        auto* groupBox = new VantorCheckBox(outside(group.name).shown(), inner);
        groupBox->setObjectName(QStringLiteral("group:") + group.name);
        groupBox->setFont(VantorTheme::uiFont(14, 600));
        groupBox->setAccessibleDescription(outside(group.description).shown());
        _groups.insert(group.name, groupBox);
        // Every group but the first is preceded by an empty row of 10 pixels. A first group with
        // two keys fills rows 0 to 2, the gap is row 3 and the next group starts at row 4.
        if (row > 0)
            grid->setRowMinimumHeight(row++, 10);
        grid->addWidget(groupBox, row, 0);
        auto* groupText =
            vantorLabel(outside(group.description).shown(), TextSlot::SmallBody, inner);
        groupText->setWordWrap(true);
        grid->addWidget(groupText, row++, 1);
        for (const PermissionKey& key : group.keys) {
            auto* box = new VantorCheckBox(outside(keyOf(key.name)).shown(), inner);
            box->setObjectName(QStringLiteral("perm:") + key.name);
            box->setAccessibleDescription(outside(key.description).shown());
            const bool always = key.name == kAlwaysGiven;
            const bool mine = held.allows(key.name);
            // Ticked by what the subuser has, enabled by what the viewer holds. A permission the
            // subuser has and the viewer lacks is thus ticked but locked, and chosen() still sends
            // it, so saving does not take it away.
            box->setChecked(always || has.contains(key.name));
            box->setEnabled(mine && !always);
            if (always)
                box->setToolTip(QStringLiteral("The panel always gives this."));
            else if (!mine)
                box->setToolTip(
                    QStringLiteral("You don't hold this permission, so you cannot give it."));
            _boxes.insert(key.name, box);
            // Only boxes the viewer can change count as members, so the group box neither alters
            // nor waits for a locked one.
            if (box->isEnabled())
                _groupMembers[group.name].append(box);
            auto* text = vantorLabel(outside(key.description).shown(), TextSlot::SmallBody, inner);
            text->setWordWrap(true);
            auto* indent = new QHBoxLayout;
            indent->setContentsMargins(22, 0, 0, 0);
            indent->addWidget(box);
            grid->addLayout(indent, row, 0);
            grid->addWidget(text, row++, 1);
            connect(box, &QCheckBox::toggled, this, [this, g = group.name] { syncGroup(g); });
        }
        groupBox->setEnabled(!_groupMembers.value(group.name).isEmpty());
        // Listens to clicked, which only the user causes. syncGroup() sets this box from code,
        // which emits toggled, and reacting to that would push the group's state back onto its
        // members.
        connect(groupBox, &QCheckBox::clicked, this, [this, g = group.name](bool on) {
            // Each setChecked() below can fire toggled and so call syncGroup(). With two unticked
            // members, ticking the first would clear the group box again because the second is
            // still off; the flag holds that back until all are set.
            _syncing = true;
            for (QCheckBox* box : _groupMembers.value(g))
                box->setChecked(on);
            _syncing = false;
            syncGroup(g);
        });
        // Gives the group box its first state, once all its members are known.
        syncGroup(group.name);
    }
    // The row after the last one takes the spare height, so a short catalogue is not spread over
    // the area.
    grid->setRowStretch(row, 1);
    scroll->setWidget(inner);
    body()->addWidget(scroll, 1);
    _permissionsError = errorLine(QStringLiteral("permissionsError"), this);
    body()->addWidget(_permissionsError);
    _error = errorLine(QStringLiteral("subuserError"), this);
    body()->addWidget(_error);

    addAction(QStringLiteral("Cancel"), QDialog::Rejected)
        ->setObjectName(QStringLiteral("subuserCancel"));
    auto* saveButton = addAction(_subuser ? QStringLiteral("Save") : QStringLiteral("Add"), -1);
    saveButton->setObjectName(QStringLiteral("subuserSave"));
    // The dialog is not accepted by the click itself; save() calls accept() once the panel has
    // agreed.
    connect(saveButton, &QAbstractButton::clicked, this, &SubuserEditor::save);
}

void SubuserEditor::syncGroup(const QString& group) {
    if (_syncing)
        return;
    QCheckBox* groupBox = _groups.value(group);
    const QList<QCheckBox*> members = _groupMembers.value(group);
    // A group with nothing to change keeps its box unticked. Without this test all_of over no
    // members would be true and tick it.
    if (groupBox == nullptr || members.isEmpty())
        return;
    // Ticked only when every changeable member is: two out of three leaves it clear.
    const bool all = std::all_of(members.cbegin(), members.cend(),
                                 [](const QCheckBox* b) { return b->isChecked(); });
    groupBox->setChecked(all);
}

QStringList SubuserEditor::chosen() const {
    QStringList out;
    // Reads ticked boxes whether enabled or not, which is what carries locked permissions through
    // a save. Sorting makes the result independent of the container's order.
    for (auto it = _boxes.cbegin(); it != _boxes.cend(); ++it)
        if (it.value()->isChecked() && it.key() != kAlwaysGiven)
            out << it.key();
    out.sort();
    return out;
}

void SubuserEditor::save() {
    const QStringList permissions = chosen();
    // Also true when the always-given permission is the only one ticked, as chosen() leaves it
    // out.
    if (permissions.isEmpty()) {
        // Clears what an earlier attempt left on all three lines. It has to come first, since it
        // would wipe the message set next.
        showErrors({}, {});
        setErrorLine(_permissionsError, QStringLiteral("Choose at least one permission."));
        return;
    }
    auto work = _subuser ? _api.updateSubuser(_server, _subuser->uuid(), permissions)
                         : _api.addSubuser(_server, _email->text(), permissions);
    runTask(
        this, std::move(work),
        [this](const VantorSubuser&) {
            // The tab starts reloading on this signal, so the record the panel returned is not
            // used here.
            Q_EMIT saved();
            accept();
        },
        [this](const std::exception_ptr& failure) {
            // An exception_ptr cannot be inspected directly; throwing it again lets the catch
            // clauses sort it by type. Validation messages go to their fields, anything else to
            // the general line.
            try {
                std::rethrow_exception(failure);
            } catch (const ValidationError& e) {
                showErrors(e.fields(), {});
            } catch (...) {
                showErrors({}, cleanErr(failure));
            }
        });
}

void SubuserEditor::showErrors(const QHash<QString, QString>& fields, const QString& other) {
    // Matched by prefix, so a message on a single entry such as "permissions.0" lands on the
    // permissions line as well.
    QString onPermissions;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (it.key().startsWith(QLatin1String("permissions")))
            onPermissions = it.value();
    // Messages for fields without a line of their own are gathered here rather than lost. Two of
    // them, "A" and "B", with no other text become two lines.
    QString rest = other;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (it.key() != QLatin1String("email") &&
            !it.key().startsWith(QLatin1String("permissions")))
            rest += (rest.isEmpty() ? QString() : QStringLiteral("\n")) + it.value();
    // All three lines are written on each call, and a field without a message gives an empty
    // string, so nothing stays from the attempt before.
    setErrorLine(_emailError, fields.value(QStringLiteral("email")));
    setErrorLine(_permissionsError, onPermissions);
    setErrorLine(_error, rest);
}
