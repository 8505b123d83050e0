#pragma once

// The Network tab: the server's allocations as "ip:port", the primary one with the "PRIMARY"
// badge, every other with "Make primary". A failed change says the panel's message.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class RowList;

class VANTOR_APP_EXPORT NetState {
public:
    const std::vector<VantorAllocation>& allocations() const { return _allocations; }
    void setAllocations(std::vector<VantorAllocation> list) { _allocations = std::move(list); }

    static QString address(const VantorAllocation& a); // "ip:port"
    // "Primary" for the primary one whatever its notes say; else the notes (escaped: the
    // panel's users write them), or "Allocation".
    static QString detail(const VantorAllocation& a);

private:
    std::vector<VantorAllocation> _allocations;
};

// Object names: "allocationList"; rows "allocationRow" with "primaryBadge" or "makePrimary".
class VANTOR_APP_EXPORT NetworkTab : public QWidget {
    Q_OBJECT
public:
    NetworkTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const NetState& state() const { return _state; }
    RowList* list() const { return _list; }

    void load();
    void makePrimary(std::int64_t allocation);

private:
    void present(std::vector<VantorAllocation> list);

    VantorServer _server;
    VantorApi& _api;
    NetState _state;
    RowList* _list = nullptr;
    QLabel* _loadError = nullptr; // why the list shown is not fresh
};
