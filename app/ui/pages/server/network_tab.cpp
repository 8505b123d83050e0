#include "ui/pages/server/network_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/row_list.h"
#include "ui/dialogs/confirm.h"
#include "ui/pages/server/load_error.h"

#include <QLabel>
#include <QVBoxLayout>

QString NetState::address(const VantorAllocation& a) {
    return a.ip() + QLatin1Char(':') + QString::number(a.port());
}

QString NetState::detail(const VantorAllocation& a) {
    if (a.isDefault())
        return QStringLiteral("Primary");
    return a.notes().isEmpty() ? QStringLiteral("Allocation") : outside(a.notes()).shown();
}

NetworkTab::NetworkTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
    setObjectName(QStringLiteral("networkTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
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
            clearLoadError(_loadError);
            present(std::move(list));
        },
        [this](const std::exception_ptr& failure) {
            showLoadError(_loadError, QStringLiteral("Allocations"), failure);
        });
}

void NetworkTab::present(std::vector<VantorAllocation> list) {
    _state.setAllocations(std::move(list));
    QList<QWidget*> rows;
    for (const VantorAllocation& a : _state.allocations()) {
        auto* row =
            new ListRow(outside(NetState::address(a)), NetState::detail(a), palette::mutedText());
        row->setObjectName(QStringLiteral("allocationRow"));
        if (a.isDefault()) {
            auto* badge = vantorLabel(QStringLiteral("PRIMARY"), VantorTheme::uiFont(12, 700, 0.8),
                                      palette::running(), row);
            badge->setObjectName(QStringLiteral("primaryBadge"));
            badge->setContentsMargins(0, 0, 12, 0);
            row->addTrailing(badge);
        } else {
            auto* make = new LinkButton(QStringLiteral("Make primary"), palette::secondary(), row);
            make->setObjectName(QStringLiteral("makePrimary"));
            connect(make, &QAbstractButton::clicked, this,
                    [this, id = a.id()] { makePrimary(id); });
            row->addTrailing(make);
        }
        rows.append(row);
    }
    _list->setRows(rows);
}

void NetworkTab::makePrimary(std::int64_t allocation) {
    runTask(
        this, _api.setPrimary(_server.identifier(), allocation), [this] { load(); },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}
