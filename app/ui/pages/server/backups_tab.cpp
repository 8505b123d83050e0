/*
 * Lists a server's backups with the actions their condition and the user's permissions allow.
 * BackupsState holds the list and the rules for names, texts and what may be done; BackupsTab
 * turns them into rows and runs the requests. Creating, locking and deleting end in load(), whose
 * answer goes through present() and rebuilds the rows. While the tab is visible and a backup is
 * running, loaded() and schedulePoll() keep that cycle going. Three counters hold it together:
 * _requested numbers the loads, _shown is the number on screen, and _loading counts the loads
 * still open.
 */
#include "ui/pages/server/backups_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "core/transfer_list.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/icons.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/row_list.h"
#include "ui/controls/transfer_row.h"
#include "ui/controls/vantor_btn.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"
#include "ui/pages/server/load_error.h"
#include "ui/pages/server/permission_gate.h"
#include "ui/pages/server/transfers_view.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The timer used when the tab is given none. It is single shot, so a further look has to be
// started anew.
class QtPollTimer : public PollTimer {
public:
    QtPollTimer() { _timer.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> due) override {
        // Drops the callback of the start before. Without this they would add up, and the third
        // start would call three.
        _timer.disconnect();
        QObject::connect(&_timer, &QTimer::timeout, std::move(due));
        _timer.start(delay);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

// Deletes after one question; true when the panel has deleted it.
QCoro::Task<bool> askAndDelete(QWidget* owner, VantorApi* api, QString server, QString uuid,
                               QString name) {
    const bool yes =
        co_await dialogs::confirm(owner, outside(name).in(QStringLiteral("Delete backup %1?")),
                                  QString(), QStringLiteral("Delete"));
    if (!yes)
        co_return false;
    // A failed delete leaves here as an exception and ends up in the caller's failure handler, so
    // true means the request went through.
    co_await api->deleteBackup(server, uuid);
    co_return true;
}

} // namespace

bool BackupsState::anyRunning() const {
    // A failed backup is completed too, so it does not keep the polling alive. An empty list
    // counts as nothing running.
    return std::any_of(_backups.begin(), _backups.end(),
                       [](const VantorBackup& b) { return !b.completed(); });
}

// `microseconds` is the part below the millisecond, 0 to 999, appended to the fraction.
// 12:30:05.123 with 45 ends in "05.123045"; without the zero padding it would read as .12345. At 0
// the name stops after the milliseconds.
QString BackupsState::backupName(const QDateTime& local, int microseconds) {
    QString name =
        QStringLiteral("Vantor ") + local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (microseconds != 0)
        name += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
    return name;
}

QString BackupsState::backupName(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(at.time_since_epoch()).count();
    // Splits the time into whole milliseconds and a rest: 1500123 microseconds become 1500 and
    // 123. floor rounds down before 1970 as well, so -1 gives -1 and 999, and the rest stays
    // within 0 to 999.
    const auto ms = floor<milliseconds>(microseconds(us)).count();
    return backupName(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), int(us - ms * 1000));
}

QString BackupsState::status(const VantorBackup& backup) {
    // Completion is tested first, since success or failure is told apart just for a backup that
    // has ended.
    if (!backup.completed())
        return QStringLiteral("running");
    return backup.failed() ? QStringLiteral("failed") : QStringLiteral("ready");
}

// Gives for instance "<size> · ready · locked"; the last part is left out for an unlocked backup.
QString BackupsState::detail(const VantorBackup& backup) {
    QString line = TransferRow::sizeText(backup.bytes()) + QStringLiteral(" · ") + status(backup);
    if (backup.locked())
        line += QStringLiteral(" · locked");
    return line;
}

bool BackupsState::downloadable(const VantorBackup& backup) {
    // present() asks this before it adds the link, and download() asks again before it starts.
    return backup.completed() && !backup.failed();
}

bool BackupsState::restorable(const VantorBackup& backup) {
    return backup.completed() && !backup.failed();
}

bool BackupsState::deletable(const VantorBackup& backup) {
    // A lock holds back the deletion of a finished, good backup. A locked one that failed or is
    // still running may be deleted.
    return !(backup.locked() && backup.completed() && !backup.failed());
}

QString BackupsState::deleteRefusal(const VantorBackup& backup) {
    return deletable(backup) ? QString() : QStringLiteral("Locked: unlock it to delete it");
}

QString BackupsState::downloadName(const VantorBackup& backup) {
    // The name "db: a/b. " becomes "db- a-b. ", loses its trailing space and dot, and is saved as
    // "db- a-b.tar.gz". A name of "..." has nothing left, so the uuid takes its place. The end is
    // trimmed before the extension is added, because afterwards the dot would no longer be last.
    QString name = backup.name();
    for (QChar& c : name) {
        // What Windows refuses in a file name (and "/" everywhere), and control characters.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"<>:\"/\\|?*").contains(c))
            c = QLatin1Char('-');
    }
    // Windows also drops trailing dots and spaces, and a name of dots alone means a folder.
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    name = name.trimmed();
    if (name.isEmpty())
        name = backup.uuid();
    return name + QStringLiteral(".tar.gz");
}

// An empty `clock` means the system clock and a null `poll` a QtPollTimer, so a caller can supply
// its own time and drive the polling itself.
BackupsTab::BackupsTab(VantorServer server, VantorApi& api, TransferList& transfers,
                       QWidget* parent, Clock clock, std::unique_ptr<PollTimer> poll)
    : QWidget(parent),
      _server(std::move(server)),
      _api(api),
      _transfers(transfers),
      _clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      _poll(poll ? std::move(poll) : std::make_unique<QtPollTimer>()) {
    setObjectName(QStringLiteral("backupsTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(22); // room for the button's glow above the list
    auto* create = new VantorBtn(QStringLiteral("Create backup"), false, this);
    create->setObjectName(QStringLiteral("createBackup"));
    connect(create, &QAbstractButton::clicked, this, &BackupsTab::create);
    col->addWidget(create);
    _create = create;
    _transferView = new TransfersView(transfers, this);
    _transferView->setObjectName(QStringLiteral("backupTransfers"));
    col->addWidget(_transferView);
    _loadError = loadErrorLine(this);
    col->addWidget(_loadError);
    _empty = vantorLabel(QStringLiteral("No backups yet."), VantorTheme::uiFont(14),
                         palette::mutedText(), this);
    _empty->setObjectName(QStringLiteral("backupsEmpty"));
    // Hidden until an answer has come: before that, "No backups yet." would be a guess.
    _empty->hide();
    col->addWidget(_empty);
    _list = new RowList(this);
    _list->setObjectName(QStringLiteral("backupList"));
    col->addWidget(_list, 1);
    load();
}

BackupsTab::~BackupsTab() = default;

bool BackupsTab::polling() const {
    return _poll->isActive();
}

void BackupsTab::load() {
    // The number goes with the request, so present() can tell which of two answers was asked for
    // later. Both outcomes have to call loaded() once; a missed call would leave _loading above
    // zero and stop the polling for good.
    const quint64 generation = ++_requested;
    ++_loading;
    runTask(
        this, _api.backups(_server.identifier()),
        [this, generation](std::vector<VantorBackup> backups) {
            clearLoadError(_loadError);
            // Comes before loaded(), which decides on the next poll from the list just stored.
            present(std::move(backups), generation);
            loaded();
        },
        [this](const std::exception_ptr& failure) {
            // The list keeps what it showed, under the reason it is not fresh.
            showLoadError(_loadError, QStringLiteral("Backups"), failure);
            loaded();
        });
}

void BackupsTab::loaded() {
    --_loading;
    schedulePoll();
}

using permission_gate::gate;

// Can be called at any time, before or after the first answer. Rows on screen are rebuilt by
// passing the present list with its own number, which present() accepts because it refuses just
// smaller ones. The list is copied first, since present() replaces the one in _state.
void BackupsTab::setPermissions(VantorPermissions held) {
    _held = std::move(held);
    // Clears what an earlier gate() call left on the button before the new permissions are
    // applied.
    _create->setEnabled(true);
    _create->setToolTip({});
    _create->setAccessibleDescription({});
    gate(_create, _held, "backup.create", "make backups");
    // Rows already shown follow; before the first answer there are none to change.
    if (_shown > 0)
        present(std::vector<VantorBackup>(_state.backups()), _shown);
}

void BackupsTab::present(std::vector<VantorBackup> backups, quint64 generation) {
    // Two loads may cross (a poll and a create); the answer asked for last wins.
    if (generation < _shown)
        return;
    // If a poll is load 4 and a create starts load 5, and 5 answers first, _shown becomes 5 and
    // the answer to 4 is dropped.
    _shown = generation;
    _state.setBackups(std::move(backups));
    QList<QWidget*> rows;
    // The rows are built anew for each answer. Their click handlers hold a copy of the backup,
    // because the next answer replaces the list this loop refers to.
    for (const VantorBackup& backup : _state.backups()) {
        const QColor color = backup.failed() ? palette::danger() : palette::mutedText();
        auto* row = new ListRow(outside(backup.name()), BackupsState::detail(backup), color);
        row->setObjectName(QStringLiteral("backupRow"));
        if (backup.locked()) {
            auto* mark = new QLabel(row);
            mark->setObjectName(QStringLiteral("backupLockMark"));
            mark->setPixmap(vantorIconPixmap(QStringLiteral("lock"), palette::secondary(), 18,
                                             devicePixelRatioF()));
            mark->setToolTip(QStringLiteral("Locked"));
            mark->setAccessibleName(QStringLiteral("Locked"));
            mark->setContentsMargins(0, 0, 6, 0);
            row->addTrailing(mark);
        }
        // Download and Restore are left out altogether for a backup that is running or has failed,
        // while the delete button stays and is disabled if need be.
        if (BackupsState::downloadable(backup)) {
            auto* download = new LinkButton(QStringLiteral("Download"), palette::secondary(), row);
            download->setObjectName(QStringLiteral("backupDownload"));
            gate(download, _held, "backup.download", "download backups");
            connect(download, &QAbstractButton::clicked, this,
                    [this, backup] { this->download(backup); });
            row->addTrailing(download);
        }
        if (BackupsState::restorable(backup)) {
            auto* restore = new LinkButton(QStringLiteral("Restore"), palette::secondary(), row);
            restore->setObjectName(QStringLiteral("backupRestore"));
            gate(restore, _held, "backup.restore", "restore backups");
            connect(restore, &QAbstractButton::clicked, this,
                    [this, backup] { this->restore(backup); });
            row->addTrailing(restore);
        }
        auto* lock =
            new LinkButton(backup.locked() ? QStringLiteral("Unlock") : QStringLiteral("Lock"),
                           palette::secondary(), row);
        lock->setObjectName(QStringLiteral("backupLock"));
        // Locking hangs on the permission to delete, the same one the delete button needs.
        gate(lock, _held, "backup.delete", "lock or unlock backups");
        // Asks for the opposite of what this row shows. The reload after it builds a new row with
        // the other label.
        connect(lock, &QAbstractButton::clicked, this,
                [this, backup] { setLocked(backup, !backup.locked()); });
        row->addTrailing(lock);
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Delete backup"), row);
        bin->setObjectName(QStringLiteral("backupDelete"));
        bin->setEnabled(BackupsState::deletable(backup));
        if (!bin->isEnabled()) {
            // A disabled control still says why, on hover and to a screen reader.
            bin->setToolTip(BackupsState::deleteRefusal(backup));
            bin->setAccessibleDescription(BackupsState::deleteRefusal(backup));
        }
        gate(bin, _held, "backup.delete", "delete backups");
        connect(bin, &QAbstractButton::clicked, this, [this, backup] { remove(backup); });
        row->addTrailing(bin);
        rows.append(row);
    }
    _empty->setVisible(rows.isEmpty());
    _list->setRows(rows);
}

// Called after a load has ended and when the tab is shown. A poll already waiting is left alone,
// as starting it again would push the look further back.
void BackupsTab::schedulePoll() {
    // One look at a time, only while shown and something runs, never sooner than the interval.
    if (_loading > 0 || !isVisible() || !_state.anyRunning() || _poll->isActive())
        return;
    _poll->start(kPollInterval, [this] {
        // Things may have changed during the wait. If another load is under way, nothing is lost:
        // its loaded() plans the next poll.
        if (isVisible() && _loading == 0)
            load();
    });
}

void BackupsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    schedulePoll();
}

void BackupsTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The stopped timer no longer counts as active, so schedulePoll() can start it when the tab is
    // shown again. A load already sent goes on, and its answer still updates the rows.
    _poll->stop();
}

// The name is taken from the clock at the click. The list is read again once the request has
// succeeded; a failure is reported and leaves the rows as they were.
void BackupsTab::create() {
    const QString name = BackupsState::backupName(_clock());
    runTask(
        this, _api.createBackup(_server.identifier(), name), [this] { load(); },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

void BackupsTab::restore(const VantorBackup& backup) {
    // False means the user said no, and nothing more is shown. The list is not read again here,
    // unlike after a create, a lock or a delete.
    runTask(
        this, askAndRestore(backup),
        [this](bool started) {
            if (started)
                runTask(this, vantorAlert(this, QStringLiteral("Restore started.")));
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

// Takes the backup by value: the coroutine waits on the question, and a poll may meanwhile delete
// the row whose handler held the original.
QCoro::Task<bool> BackupsTab::askAndRestore(VantorBackup backup) {
    // Keeping the other files is the default: the wipe loses whatever the backup does not hold.
    const dialogs::ConfirmAnswer answer = co_await dialogs::confirmWithOption(
        this, outside(backup.name()).in(QStringLiteral("Restore %1?")),
        QStringLiteral("The backup's files replace the server's files of the same name. The "
                       "server cannot be used until the restore has finished."),
        QStringLiteral("Restore"), QStringLiteral("Delete all files before restoring"),
        QStringLiteral("Every file on the server is deleted first, also those the backup does "
                       "not hold. They cannot be brought back."),
        true);
    if (!answer.yes)
        co_return false;
    // The option carries the user's choice to delete the files first. A failure leaves here as an
    // exception, so "Restore started." is not shown for it.
    co_await _api.restoreBackup(_server.identifier(), backup.uuid(), answer.option);
    co_return true;
}

// The backup in the answer is not used. Reading the whole list again brings the lock mark, the
// link's label and the delete button up to date together.
void BackupsTab::setLocked(const VantorBackup& backup, bool locked) {
    runTask(
        this, _api.setBackupLocked(_server.identifier(), backup.uuid(), locked),
        [this](const VantorBackup&) { load(); },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

void BackupsTab::remove(const VantorBackup& backup) {
    // askAndDelete() gets its strings by value, so it does not depend on the row while the
    // question is open. The list is read again just when something was deleted.
    runTask(
        this, askAndDelete(this, &_api, _server.identifier(), backup.uuid(), backup.name()),
        [this](bool deleted) {
            if (deleted)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

// ---- downloads

QList<TransferRow*> BackupsTab::transferRows() const {
    return _transferView->rows();
}

void BackupsTab::download(const VantorBackup& backup) {
    if (BackupsState::downloadable(backup))
        downloadTo(this, _transfers, BackupsState::downloadName(backup),
                   _transfers.backupUrl(backup.uuid()));
}
