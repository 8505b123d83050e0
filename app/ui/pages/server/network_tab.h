#pragma once

// The Network tab: the server's allocations as "ip:port" with their alias and notes, the primary
// one with the "PRIMARY" badge, every other with "Make primary" and a bin (asks first; the panel
// never lets the primary one go). Notes are edited in place and saved when the field is left or
// Enter is pressed. "Add allocation" asks the panel for one more, with the host's limit beside
// it. A failed change says the panel's message; a note typed stays in its field.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/permission_gate.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class RowList;
class VantorField;

class VANTOR_APP_EXPORT NetState {
public:
    const std::vector<VantorAllocation>& allocations() const { return _allocations; }
    void setAllocations(std::vector<VantorAllocation> list) { _allocations = std::move(list); }
    // Takes the panel's answer for one allocation in place of the one of its id.
    void replace(const VantorAllocation& changed);

    static QString address(const VantorAllocation& a); // "ip:port"
    // "Primary" and "Alias <host>" as they apply, joined by " · "; "Allocation" for neither.
    static QString detail(const VantorAllocation& a);

    // Whether the panel would take each action; the one place to ask before offering it.
    static bool canAdd(std::size_t count, std::optional<std::int64_t> limit);
    static bool canRemove(const VantorAllocation& a, std::optional<std::int64_t> limit);
    // Why the bin is off ("" when it is not), in the panel's sense.
    static QString removeRefusal(const VantorAllocation& a, std::optional<std::int64_t> limit);
    // "2 of 3 allocations", what the limit means at it; "" when the host allows none or the
    // panel says nothing (then nothing can be added from here).
    static QString limitText(std::size_t count, std::optional<std::int64_t> limit);

private:
    std::vector<VantorAllocation> _allocations;
};

// Object names: "addAllocation", "allocationLimit", "allocationList"; rows "allocationRow" with
// "allocationNotes" (the notes field), "primaryBadge" or "makePrimary", and "removeAllocation".
class VANTOR_APP_EXPORT NetworkTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    NetworkTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const NetState& state() const { return _state; }
    RowList* list() const { return _list; }

    void load();
    // What the user may do here: controls for the rest are disabled and say why.
    void setPermissions(VantorPermissions held) override;
    void makePrimary(std::int64_t allocation);
    void add();
    void remove(const VantorAllocation& allocation);
    void saveNotes(std::int64_t allocation, VantorField* field);

Q_SIGNALS:
    // A notes save came back (saved or refused).
    void notesSettled();

private:
    void present(std::vector<VantorAllocation> list);
    QCoro::Task<bool> askAndRemove(VantorAllocation allocation);

    VantorServer _server;
    VantorApi& _api;
    NetState _state;
    RowList* _list = nullptr;
    QLabel* _loadError = nullptr; // why the list shown is not fresh
    QAbstractButton* _add = nullptr;
    QLabel* _limit = nullptr;
    // Notes the panel refused, per allocation: leaving the field does not send them again.
    QHash<std::int64_t, QString> _refused;
    VantorPermissions _held = VantorPermissions::everything();
    bool _presented = false;
};
