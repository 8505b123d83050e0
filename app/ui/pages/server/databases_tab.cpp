#include "ui/pages/server/databases_tab.h"

#include "core/errors.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/clipboard.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"
#include "ui/dialogs/prompt.h"
#include "ui/pages/server/load_error.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// True when a database was asked for and made.
QCoro::Task<bool> askAndCreate(QWidget* owner, VantorApi* api, QString server) {
    const std::optional<QString> name =
        co_await dialogs::_prompt(owner, QStringLiteral("Database name"));
    if (!name || name->isEmpty())
        co_return false;
    co_await api->createDatabase(server, *name);
    co_return true;
}

QCoro::Task<bool> askAndDelete(QWidget* owner, VantorApi* api, QString server, QString id,
                               QString name) {
    const bool yes =
        co_await dialogs::confirm(owner, outside(name).in(QStringLiteral("Delete database %1?")),
                                  QString(), QStringLiteral("Delete"));
    if (!yes)
        co_return false;
    co_await api->deleteDatabase(server, id);
    co_return true;
}

} // namespace

QString DbsState::address(const VantorDatabase& db) {
    return db.username() + QLatin1Char('@') + db.host() + QLatin1Char(':') + db.port();
}

QString DbsState::shownAddress(const VantorDatabase& db) {
    return outside(db.username()).shown() + QLatin1Char('@') + outside(db.host()).shown() +
           QLatin1Char(':') + outside(db.port()).shown();
}

QString DbsState::connectionText(const VantorDatabase& db) {
    return QStringLiteral("mysql://") + address(db) + QLatin1Char('/') + db.name();
}

DatabasesTab::DatabasesTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
    setObjectName(QStringLiteral("databasesTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(22); // room for the button's glow above the list
    auto* create = new VantorBtn(QStringLiteral("Create database"), false, this);
    create->setObjectName(QStringLiteral("createDatabase"));
    connect(create, &QAbstractButton::clicked, this, &DatabasesTab::create);
    col->addWidget(create);
    _loadError = loadErrorLine(this);
    col->addWidget(_loadError);
    _list = new RowList(this);
    _list->setObjectName(QStringLiteral("databaseList"));
    col->addWidget(_list, 1);
    load();
}

void DatabasesTab::load() {
    // A failed load keeps what the list showed, under the reason it is not fresh.
    runTask(
        this, _api.databases(_server.identifier()),
        [this](std::vector<VantorDatabase> dbs) {
            clearLoadError(_loadError);
            present(std::move(dbs));
        },
        [this](const std::exception_ptr& failure) {
            showLoadError(_loadError, QStringLiteral("Databases"), failure);
        });
}

void DatabasesTab::present(std::vector<VantorDatabase> dbs) {
    _state.setDatabases(std::move(dbs));
    QList<QWidget*> rows;
    for (const VantorDatabase& db : _state.databases()) {
        auto* row =
            new ListRow(outside(db.name()), DbsState::shownAddress(db), palette::mutedText());
        row->setObjectName(QStringLiteral("databaseRow"));
        row->setTappable(true);
        row->setToolTip(db.password().isEmpty() ? QStringLiteral("Copy the connection")
                                                : QStringLiteral("Copy the password"));
        connect(row, &GlassCard::tapped, this, [this, db] { copy(db); });
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Delete database"), row);
        bin->setObjectName(QStringLiteral("databaseDelete"));
        connect(bin, &QAbstractButton::clicked, this, [this, db] { remove(db); });
        row->addTrailing(bin);
        rows.append(row);
    }
    _list->setRows(rows);
}

void DatabasesTab::create() {
    runTask(
        this, askAndCreate(this, &_api, _server.identifier()),
        [this](bool created) {
            if (created)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

void DatabasesTab::copy(const VantorDatabase& db) {
    try {
        copyToClipboard(DbsState::connectionText(db));
        if (db.password().isEmpty())
            return;
        copyToClipboard(db.password());
    } catch (const VantorError& error) {
        runTask(this, vantorAlert(this, cleanErr(error)));
        return;
    }
    runTask(this, vantorAlert(this, QStringLiteral("Password copied.")));
}

void DatabasesTab::remove(const VantorDatabase& db) {
    runTask(
        this, askAndDelete(this, &_api, _server.identifier(), db.id(), db.name()),
        [this](bool deleted) {
            if (deleted)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}
