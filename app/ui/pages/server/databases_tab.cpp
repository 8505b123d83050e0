/*
 * Shows a server's databases as rows of buttons and runs the actions behind them. load() fetches
 * the list and hands it to present(), which stores it in the state object, applies the limit and
 * the held permissions to the create button and rebuilds the rows. Creating, rotating and deleting
 * share one shape: a coroutine asks the user, calls the API if the answer is yes, and returns
 * whether anything was done, upon which the list is loaded again. A declined question ends
 * quietly, and an exception reaches the failure handler, which reports it.
 */
#include "ui/pages/server/databases_tab.h"

#include "core/errors.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/clipboard.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"
#include "ui/dialogs/prompt.h"
#include "ui/pages/server/load_error.h"
#include "ui/pages/server/permission_gate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// True when a database was asked for and made.
QCoro::Task<bool> askAndCreate(QWidget* owner, VantorApi* api, QString server) {
    // The task has three outcomes: false when the prompt was cancelled or left empty, true once
    // the API call has finished, and an exception from the call, which passes through to the
    // failure handler in create().
    const std::optional<QString> name =
        co_await dialogs::_prompt(owner, QStringLiteral("Database name"));
    if (!name || name->isEmpty())
        co_return false;
    co_await api->createDatabase(server, *name);
    co_return true;
}

QString databasesWord(std::int64_t n) {
    return n == 1 ? QStringLiteral("database") : QStringLiteral("databases");
}

QCoro::Task<bool> askAndDelete(QWidget* owner, VantorApi* api, QString server, QString id,
                               QString name) {
    // The parameters are strings held by value, because the coroutine is suspended while the
    // question is open and the row it came from may be replaced meanwhile. The name serves the
    // question; the id is what the request uses.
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

QString DbsState::detail(const VantorDatabase& db) {
    if (!passwordWithheld(db))
        return shownAddress(db);
    return shownAddress(db) + QStringLiteral(" · The panel does not show you this password");
}

QString DbsState::limitText(std::size_t count, std::optional<std::int64_t> limit) {
    if (!limit)
        return {};
    // Zero needs its own sentence: the code below would say "0 of 0 databases: delete one to
    // create another." to a user who has none to delete.
    if (*limit == 0)
        return QStringLiteral("This server cannot have databases.");
    // The noun follows the limit and not the count: 1 of 2 gives "1 of 2 databases", and 1 of 1
    // gives "1 of 1 database" plus the advice below.
    const QString used =
        QStringLiteral("%1 of %2 %3").arg(count).arg(*limit).arg(databasesWord(*limit));
    if (std::int64_t(count) >= *limit)
        return used + QStringLiteral(": delete one to create another.");
    return used;
}

bool DbsState::canCreate(std::size_t count, std::optional<std::int64_t> limit) {
    // No limit from the panel means creation is allowed. With a limit of 2, a count of 1 passes
    // and a count of 2 does not. The cast keeps the comparison signed, so a negative limit refuses
    // instead of turning into a huge unsigned number.
    return !limit || std::int64_t(count) < *limit;
}

DatabasesTab::DatabasesTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
    setObjectName(QStringLiteral("databasesTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(22); // room for the button's glow above the list
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    auto* create = new VantorBtn(QStringLiteral("Create database"), false, this);
    create->setObjectName(QStringLiteral("createDatabase"));
    connect(create, &QAbstractButton::clicked, this, &DatabasesTab::create);
    _create = create;
    top->addWidget(create);
    _limit = vantorLabel(QString(), VantorTheme::uiFont(13), palette::mutedText(), this);
    _limit->setObjectName(QStringLiteral("databaseLimit"));
    _limit->setWordWrap(true);
    top->addWidget(_limit, 1);
    col->addLayout(top);
    _loadError = loadErrorLine(this);
    col->addWidget(_loadError);
    _list = new RowList(this);
    _list->setObjectName(QStringLiteral("databaseList"));
    col->addWidget(_list, 1);
    // Comes last because the load's handlers write to the labels, the button and the list made
    // above.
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

using permission_gate::gate;

void DatabasesTab::setPermissions(VantorPermissions held) {
    _held = std::move(held);
    // Clears the reason left by an earlier permission set, so that a right granted since does not
    // keep the old explanation. The row buttons need no such step, as present() makes them anew.
    _create->setToolTip({});
    _create->setAccessibleDescription({});
    // Once a list has been shown, presenting it again rebuilds the rows under the new permissions
    // without a request. The copy is needed because present() moves its argument into the state,
    // which still owns this list. Before the first load there are no rows and no count, so the
    // create button is the one control to gate.
    if (_presented)
        present(std::vector<VantorDatabase>(_state.databases()));
    else
        gate(_create, _held, "database.create", "create databases");
}

void DatabasesTab::present(std::vector<VantorDatabase> dbs) {
    _presented = true;
    _state.setDatabases(std::move(dbs));
    const std::size_t count = _state.databases().size();
    _limit->setText(DbsState::limitText(count, _server.databaseLimit()));
    _limit->setVisible(!_limit->text().isEmpty());
    // The one place that decides whether a new database may be asked for.
    _create->setEnabled(DbsState::canCreate(count, _server.databaseLimit()));
    // Must follow setEnabled() above, which could otherwise enable a button that the missing
    // permission had just disabled.
    gate(_create, _held, "database.create", "create databases");
    QList<QWidget*> rows;
    for (const VantorDatabase& db : _state.databases()) {
        auto* row = new ListRow(outside(db.name()), DbsState::detail(db), palette::mutedText());
        row->setObjectName(QStringLiteral("databaseRow"));
        if (!DbsState::passwordWithheld(db)) {
            auto* copyPassword =
                new LinkButton(QStringLiteral("Copy password"), palette::secondary(), row);
            copyPassword->setObjectName(QStringLiteral("databaseCopyPassword"));
            // The handlers in this loop capture the database by value: the next present() replaces
            // the stored list, and a reference into it would dangle.
            connect(copyPassword, &QAbstractButton::clicked, this,
                    [this, db] { this->copyPassword(db); });
            row->addTrailing(copyPassword);
        }
        auto* copyConnection =
            new LinkButton(QStringLiteral("Copy connection"), palette::secondary(), row);
        copyConnection->setObjectName(QStringLiteral("databaseCopyConnection"));
        // The tooltip gets the escaped form, while a click copies the raw text.
        copyConnection->setToolTip(outside(DbsState::connectionText(db)).shown());
        connect(copyConnection, &QAbstractButton::clicked, this,
                [this, db] { this->copyConnection(db); });
        row->addTrailing(copyConnection);
        auto* rotate = new LinkButton(QStringLiteral("New password"), palette::secondary(), row);
        rotate->setObjectName(QStringLiteral("databaseRotate"));
        gate(rotate, _held, "database.update", "give databases new passwords");
        connect(rotate, &QAbstractButton::clicked, this, [this, db] { this->rotate(db); });
        row->addTrailing(rotate);
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Delete database"), row);
        bin->setObjectName(QStringLiteral("databaseDelete"));
        gate(bin, _held, "database.delete", "delete databases");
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

void DatabasesTab::copyAndSay(const QString& text, const QString& said) {
    // A clipboard refusal arrives as a VantorError; its message is shown and the early return
    // keeps the success message from following it.
    try {
        copyToClipboard(text);
    } catch (const VantorError& error) {
        runTask(this, vantorAlert(this, cleanErr(error)));
        return;
    }
    runTask(this, vantorAlert(this, said));
}

void DatabasesTab::copyPassword(const VantorDatabase& db) {
    // Rows without a password have no copy button, but this method is public and can be called
    // directly, so it checks again instead of copying an empty string.
    if (DbsState::passwordWithheld(db)) {
        runTask(this, vantorAlert(this, QStringLiteral("The panel does not show you this "
                                                       "database's password.")));
        return;
    }
    copyAndSay(db.password(), QStringLiteral("Password copied."));
}

void DatabasesTab::copyConnection(const VantorDatabase& db) {
    copyAndSay(DbsState::connectionText(db), QStringLiteral("Connection copied."));
}

void DatabasesTab::rotate(const VantorDatabase& db) {
    runTask(
        this, askAndRotate(db),
        [this](const std::optional<VantorDatabase>& rotated) {
            // An empty optional means the user declined: the password is unchanged, so there is
            // nothing to show or reload.
            if (!rotated)
                return;
            showNewPassword(*rotated);
            // The reload matters beyond freshness: the old row's buttons captured the database
            // with its former password, and "Copy password" would go on copying that one until the
            // rows are rebuilt.
            load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

QCoro::Task<std::optional<VantorDatabase>> DatabasesTab::askAndRotate(VantorDatabase db) {
    // The database is taken by value since rotate() receives a reference to the copy inside a
    // button's handler, and that button can be replaced while the question is open.
    const bool yes = co_await dialogs::confirm(
        this, outside(db.name()).in(QStringLiteral("New password for %1?")),
        QStringLiteral("The old password stops working at once: programs that use it cannot "
                       "connect until they are given the new one."),
        QStringLiteral("New password"));
    if (!yes)
        co_return std::nullopt;
    co_return co_await _api.rotateDatabasePassword(_server.identifier(), db.id());
}

void DatabasesTab::showNewPassword(const VantorDatabase& db) {
    // The rotation has already happened by now, so an empty password is told as a change whose
    // result is unknown, not as a failure; rotate() still reloads afterwards.
    if (db.password().isEmpty()) {
        runTask(this, vantorAlert(this, QStringLiteral("The password was changed, but the panel "
                                                       "did not say the new one.")));
        return;
    }
    // Shown once, here, for the user to read or copy again; it is already on the clipboard.
    QString copied = QStringLiteral("It is on the clipboard.");
    // A clipboard failure must not hide the new password. The error text merely takes the place of
    // the last line, so the alert still gives the database's name, then the password, then what
    // became of the copy.
    try {
        copyToClipboard(db.password());
    } catch (const VantorError& error) {
        copied = cleanErr(error);
    }
    runTask(this, vantorAlert(this, outside(db.name()).in(QStringLiteral("New password for %1:")) +
                                        QLatin1Char('\n') + outside(db.password()).shown() +
                                        QLatin1Char('\n') + copied));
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
