/*
 * Lists the server's allocations and lets the user add, remove, annotate or make one primary.
 * NetState holds the list and the rules for what may be offered; NetworkTab turns them into rows.
 * Adding, removing and changing the primary end in load(), whose answer goes to present(), and
 * present() builds every row anew. Saving notes is the exception: it replaces one entry in the
 * state and leaves the rows alone, so a field being typed in survives. Permissions are applied
 * after the limit rules, since gate() can only switch a control off.
 */
#include "ui/pages/server/network_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/confirm.h"
#include "ui/pages/server/load_error.h"
#include "ui/pages/server/permission_gate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

// Changes the entry in place and keeps the order. An id no longer in the list changes nothing, so
// a late answer cannot bring back a removed allocation.
void NetState::replace(const VantorAllocation& changed) {
    for (VantorAllocation& a : _allocations)
        if (a.id() == changed.id())
            a = changed;
}

QString NetState::address(const VantorAllocation& a) {
    return a.ip() + QLatin1Char(':') + QString::number(a.port());
}

// A primary allocation with the alias "play" reads "Primary · Alias play".
QString NetState::detail(const VantorAllocation& a) {
    QStringList parts;
    if (a.isDefault())
        parts << QStringLiteral("Primary");
    if (!a.alias().isEmpty())
        parts << outside(a.alias()).in(QStringLiteral("Alias %1"));
    return parts.isEmpty() ? QStringLiteral("Allocation") : parts.join(QStringLiteral(" · "));
}

// With a limit of 3, a count of 2 allows one more and 3 does not. A missing limit counts as no,
// just as zero does.
bool NetState::canAdd(std::size_t count, std::optional<std::int64_t> limit) {
    return limit && *limit > 0 && std::int64_t(count) < *limit;
}

// Derived from the refusal text, so the bin's state and the reason it gives cannot disagree.
bool NetState::canRemove(const VantorAllocation& a, std::optional<std::int64_t> limit) {
    return removeRefusal(a, limit).isEmpty();
}

QString NetState::removeRefusal(const VantorAllocation& a, std::optional<std::int64_t> limit) {
    if (a.isDefault())
        return QStringLiteral("The primary allocation cannot be removed.");
    // The panel lets allocations go only from servers that have a limit.
    if (limit && *limit <= 0)
        return QStringLiteral("Allocations cannot be removed from this server: it has no "
                              "allocation limit.");
    return {};
}

// With a limit of 3, a count of 2 gives "2 of 3 allocations", and 3 gives "3 of 3 allocations:
// remove one to add another." A count above the limit gets the same hint.
QString NetState::limitText(std::size_t count, std::optional<std::int64_t> limit) {
    if (!limit || *limit <= 0)
        return {};
    const QString used = QStringLiteral("%1 of %2 allocations").arg(count).arg(*limit);
    if (std::int64_t(count) >= *limit)
        return used + QStringLiteral(": remove one to add another.");
    return used;
}

NetworkTab::NetworkTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
    setObjectName(QStringLiteral("networkTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(22); // room for the button's glow above the list
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    auto* add = new VantorBtn(QStringLiteral("Add allocation"), false, this);
    add->setObjectName(QStringLiteral("addAllocation"));
    connect(add, &QAbstractButton::clicked, this, &NetworkTab::add);
    _add = add;
    top->addWidget(add);
    _limit = vantorLabel(QString(), VantorTheme::uiFont(13), palette::mutedText(), this);
    _limit->setObjectName(QStringLiteral("allocationLimit"));
    _limit->setWordWrap(true);
    top->addWidget(_limit, 1);
    col->addLayout(top);
    // Only where the host gives the server a limit can it have more than it was made with.
    const bool adds = _server.allocationLimit().value_or(0) > 0;
    // Decided once, from the server record the tab was made with; present() later changes only
    // whether the button is enabled and what the label says.
    add->setVisible(adds);
    _limit->setVisible(adds);
    _loadError = loadErrorLine(this);
    col->addWidget(_loadError);
    _list = new RowList(this);
    _list->setObjectName(QStringLiteral("allocationList"));
    col->addWidget(_list, 1);
    load();
}

void NetworkTab::load() {
    // A failed load keeps what the list showed, under the reason it is not fresh.
    runTask(
        this, _api.allocations(_server.identifier()),
        [this](std::vector<VantorAllocation> list) {
            // The old reason goes only once a load succeeds, so it stays in view while another try
            // is under way.
            clearLoadError(_loadError);
            present(std::move(list));
        },
        [this](const std::exception_ptr& failure) {
            showLoadError(_loadError, QStringLiteral("Allocations"), failure);
        });
}

using permission_gate::gate;

void NetworkTab::setPermissions(VantorPermissions held) {
    _held = std::move(held);
    // Clears what an earlier gate() left on the button, since gate() does not touch a control
    // whose permission is held. The calls below write the reason again if it still applies.
    _add->setToolTip({});
    _add->setAccessibleDescription({});
    // After the first listing the rows are rebuilt, because each carries controls that depend on
    // permissions. Before it there is only the add button to gate; presenting the empty state
    // would show a count of 0 as if the panel had said so.
    if (_presented)
        present(std::vector<VantorAllocation>(_state.allocations()));
    else
        gate(_add, _held, "allocation.create", "add allocations");
}

// Takes over a full list and rebuilds the rows from it, so field pointers from earlier rows must
// not be relied on afterwards.
void NetworkTab::present(std::vector<VantorAllocation> list) {
    _presented = true;
    _state.setAllocations(std::move(list));
    const std::size_t count = _state.allocations().size();
    const std::optional<std::int64_t> limit = _server.allocationLimit();
    // setEnabled() may switch the button on, so gate() has to follow it: in the other order a user
    // without the permission would get a working button.
    _add->setEnabled(NetState::canAdd(count, limit));
    gate(_add, _held, "allocation.create", "add allocations");
    _limit->setText(NetState::limitText(count, limit));
    // The badge takes the room of "Make primary", so that the notes line up down the list.
    const int actionWidth =
        LinkButton(QStringLiteral("Make primary"), palette::secondary()).sizeHint().width();
    QList<QWidget*> rows;
    for (const VantorAllocation& a : _state.allocations()) {
        auto* row =
            new ListRow(outside(NetState::address(a)), NetState::detail(a), palette::mutedText());
        row->setObjectName(QStringLiteral("allocationRow"));
        // The address is what the row is for: the notes field gives way first.
        if (auto* title = row->findChild<QWidget*>(QStringLiteral("rowTitle")))
            title->setMinimumWidth(
                title->fontMetrics().horizontalAdvance(outside(NetState::address(a)).shown()) + 2);
        auto* notes = vantorField(QStringLiteral("Notes"), row);
        notes->setObjectName(QStringLiteral("allocationNotes"));
        notes->setText(a.notes());
        notes->setMaxLength(255); // the panel's limit
        if (!_held.allows(QStringLiteral("allocation.update"))) {
            notes->setReadOnly(true);
            notes->setToolTip(QStringLiteral("You don't have permission to change allocations."));
        }
        // Gives way in a narrow window, so that the address keeps its room.
        notes->setMinimumWidth(110);
        notes->setMaximumWidth(220);
        notes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(notes, &QLineEdit::editingFinished, this,
                [this, id = a.id(), notes] { saveNotes(id, notes); });
        row->addTrailing(notes);
        if (a.isDefault()) {
            auto* badge = vantorLabel(QStringLiteral("PRIMARY"), VantorTheme::uiFont(12, 700, 0.8),
                                      palette::running(), row);
            badge->setObjectName(QStringLiteral("primaryBadge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setFixedWidth(actionWidth);
            row->addTrailing(badge);
        } else {
            auto* make = new LinkButton(QStringLiteral("Make primary"), palette::secondary(), row);
            make->setObjectName(QStringLiteral("makePrimary"));
            gate(make, _held, "allocation.update", "change the primary allocation");
            connect(make, &QAbstractButton::clicked, this,
                    [this, id = a.id()] { makePrimary(id); });
            row->addTrailing(make);
        }
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Remove allocation"), row);
        bin->setObjectName(QStringLiteral("removeAllocation"));
        // The allocation's own rule comes first and the permission second. When both forbid
        // removal, gate() overwrites the tooltip and the user reads the permission reason.
        bin->setEnabled(NetState::canRemove(a, limit));
        if (!bin->isEnabled()) {
            bin->setToolTip(NetState::removeRefusal(a, limit));
            bin->setAccessibleDescription(NetState::removeRefusal(a, limit));
        }
        gate(bin, _held, "allocation.delete", "remove allocations");
        // Captures a full copy of the allocation, not a reference, as the question needs its
        // address and the request its id.
        connect(bin, &QAbstractButton::clicked, this, [this, a] { remove(a); });
        row->addTrailing(bin);
        rows.append(row);
    }
    _list->setRows(rows);
}

// Reads the whole list again because two rows change: the new primary one and the one that was
// primary before.
void NetworkTab::makePrimary(std::int64_t allocation) {
    runTask(
        this, _api.setPrimary(_server.identifier(), allocation), [this] { load(); },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

// The allocation in the answer is not used; a new listing brings the rows, the count and the
// button's state up to date together.
void NetworkTab::add() {
    runTask(
        this, _api.createAllocation(_server.identifier()),
        [this](const VantorAllocation&) { load(); },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

// A cancelled question comes back as false and leaves the list as it is. A failed request arrives
// in the last callback and is reported.
void NetworkTab::remove(const VantorAllocation& allocation) {
    runTask(
        this, askAndRemove(allocation),
        [this](bool removed) {
            if (removed)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

// Takes the allocation by value, so the coroutine has its own copy while the dialog is open; the
// row it came from may be rebuilt meanwhile. An exception from the request is not caught here but
// passes on to remove().
QCoro::Task<bool> NetworkTab::askAndRemove(VantorAllocation allocation) {
    const bool yes = co_await dialogs::confirm(
        this, outside(NetState::address(allocation)).in(QStringLiteral("Remove %1?")),
        QStringLiteral("The port goes back to the host: whatever listens on it can no longer "
                       "be reached there."),
        QStringLiteral("Remove"));
    if (!yes)
        co_return false;
    co_await _api.deleteAllocation(_server.identifier(), allocation.id());
    co_return true;
}

// Called whenever a notes field finishes editing, so most of the work is deciding not to send.
// Text equal to the stored notes, or to the text last refused for this allocation, is not sent.
void NetworkTab::saveNotes(std::int64_t allocation, VantorField* field) {
    const auto it =
        std::find_if(_state.allocations().begin(), _state.allocations().end(),
                     [allocation](const VantorAllocation& a) { return a.id() == allocation; });
    // Nothing changed (also: Enter, then leaving the field, saves once).
    if (it == _state.allocations().end() || it->notes() == field->text())
        return;
    // contains() is needed: for a missing key value() returns an empty string, which would equal a
    // field just emptied, and clearing the notes would never be sent. If "abc" was refused,
    // leaving the field with "abc" again sends nothing, while "abcd" is sent.
    if (_refused.contains(allocation) && _refused.value(allocation) == field->text())
        return;
    // A different text is a new attempt, so the old refusal is forgotten and that text may be
    // tried again later.
    _refused.remove(allocation);
    // The row can be rebuilt while the request is under way, which may delete the field; the
    // QPointer then turns null.
    QPointer<VantorField> where(field);
    runTask(
        this, _api.setAllocationNotes(_server.identifier(), allocation, field->text()),
        [this, where](const VantorAllocation& saved) {
            // Stored first, so that the next saveNotes() compares with what the panel holds now.
            _state.replace(saved);
            // The panel's version of the text goes into the field only when the user is not in it;
            // otherwise it would overwrite what is being typed.
            if (where && !where->hasFocus() && where->text() != saved.notes())
                where->setText(saved.notes());
            Q_EMIT notesSettled();
        },
        [this, allocation, text = field->text()](const std::exception_ptr& failure) {
            // The typed notes stay in their field for another try, once changed.
            _refused.insert(allocation, text);
            // Comes after the refusal is recorded: if the report takes the focus from the field,
            // editing finishes again and saveNotes() must already find the refused text.
            dialogs::reportFailure(this, failure);
            Q_EMIT notesSettled();
        });
}
