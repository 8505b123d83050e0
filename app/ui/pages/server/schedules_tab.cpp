/*
 * Lists a server's schedules as rows and edits one of them in a dialog. SchedulesTab::load()
 * fetches the list and present() stores it in _state and builds the rows from there; running or
 * deleting a schedule leads to another load(). ScheduleEditor works on its own copy of one
 * schedule but shares the tab's _state, and its changed() signal makes the tab load again.
 * ScheduleForm holds the typed values: draft() reads them for saving and for the preview,
 * showErrors() puts refusals beside them. Its widgets must exist before a cron field changes,
 * because each change runs updatePreview() over the whole form.
 */
#include "ui/pages/server/schedules_tab.h"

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
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/server/load_error.h"
#include "ui/pages/server/permission_gate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The five cron fields: the panel's name, the label, the object name.
struct CronField {
    const char* key;
    const char* label;
    const char* object;
};
// The order here is the order of the columns. The keys are written out again in the presets, the
// constructor and draft(), which use the looked-up field without a check: a key that differs there
// would give a null pointer.
const CronField kCronFields[] = {{"minute", "Minute", "cronMinute"},
                                 {"hour", "Hour", "cronHour"},
                                 {"day_of_month", "Day of month", "cronDayOfMonth"},
                                 {"month", "Month", "cronMonth"},
                                 {"day_of_week", "Day of week", "cronDayOfWeek"}};

// Both strings go in through one arg() call, so a payload that itself contains "%1" or "%3" is
// shown as typed and not taken for a placeholder.
QString taskLine(int position, const VantorTask& task) {
    QString line =
        QStringLiteral("%1. %2 \u00B7 %3")
            .arg(position)
            .arg(SchedulesState::actionText(task.action()), SchedulesState::payloadText(task));
    // A wait of 0 is left out; a wait of 30 adds "after 30 s".
    if (task.offset() > 0)
        line += QStringLiteral(" \u00B7 after %1 s").arg(task.offset());
    if (task.continueOnFailure())
        line += QStringLiteral(" \u00B7 goes on after a failure");
    return line;
}

// Asks for a task's action, payload, wait and whether the chain goes on after it fails.
QCoro::Task<std::optional<TaskDraft>> askTask(QWidget* owner, TaskDraft draft, QString title) {
    QPointer<VantorDialog> dialog(new VantorDialog(owner, title));
    dialog->setObjectName(QStringLiteral("taskEditor"));
    auto* action = new QComboBox(dialog);
    action->setObjectName(QStringLiteral("taskAction"));
    const QStringList actions = {QStringLiteral("command"), QStringLiteral("power"),
                                 QStringLiteral("backup")};
    // The text is for the reader; the raw action goes in as item data, and that is what is
    // compared and saved below.
    for (const QString& a : actions)
        action->addItem(SchedulesState::actionText(a), a);
    // An action not in the list gives -1 from indexOf, which becomes 0, so the box starts on
    // "command".
    action->setCurrentIndex(std::max(0, int(actions.indexOf(draft.action))));
    auto* payload = vantorField(QStringLiteral("Command"), dialog);
    payload->setObjectName(QStringLiteral("taskPayload"));
    payload->setText(draft.payload);
    auto* signal = new QComboBox(dialog);
    signal->setObjectName(QStringLiteral("taskSignal"));
    for (const char* name : {"start", "stop", "restart", "kill"})
        signal->addItem(QString::fromLatin1(name), QString::fromLatin1(name));
    // The payload names a signal only for a power task; for the others the box stays on "start".
    // An unknown signal also falls back to "start", since findData gives -1.
    if (draft.action == u"power")
        signal->setCurrentIndex(std::max(0, signal->findData(draft.payload)));
    auto* offset = new QSpinBox(dialog);
    offset->setObjectName(QStringLiteral("taskOffset"));
    // The range has to be set before the value: a spin box starts out with 0 to 99, and a wait of
    // 300 set first would be cut to 99.
    offset->setRange(0, schedules::kMaxOffsetSeconds);
    offset->setSuffix(QStringLiteral(" s after the task before"));
    offset->setValue(draft.offset);
    auto* goOn =
        new VantorCheckBox(QStringLiteral("Go on with the next task if this one fails"), dialog);
    goOn->setObjectName(QStringLiteral("taskContinue"));
    goOn->setChecked(draft.continueOnFailure);
    // Shows either the signal box or the text field, since a power task's payload is one of four
    // fixed words and the other payloads are free text.
    const auto follow = [action, signal, payload] {
        const QString a = action->currentData().toString();
        signal->setVisible(a == u"power");
        payload->setVisible(a != u"power");
        payload->setPlaceholderText(
            a == u"backup" ? QStringLiteral("Paths to leave out, one per line") : QString());
    };
    QObject::connect(action, &QComboBox::currentIndexChanged, dialog, follow);
    // The index was chosen before the signal was connected, so the first state has to be set by
    // hand.
    follow();
    for (QWidget* w : std::initializer_list<QWidget*>{action, payload, signal, offset, goOn})
        dialog->body()->addWidget(w);
    dialog->addAction(QStringLiteral("Cancel"), QDialog::Rejected)
        ->setObjectName(QStringLiteral("taskCancel"));
    dialog->addAction(QStringLiteral("Save"), QDialog::Accepted)
        ->setObjectName(QStringLiteral("taskSave"));
    const int result = co_await dialog->run();
    // Read only while the dialog stands: it goes with its owner, and then the answer is no.
    std::optional<TaskDraft> answer;
    if (dialog && result == QDialog::Accepted) {
        // Only the four values asked for are overwritten. The draft keeps the sequence it came
        // with, so editing a task does not move it.
        draft.action = action->currentData().toString();
        draft.payload =
            draft.action == u"power" ? signal->currentData().toString() : payload->text();
        draft.offset = offset->value();
        draft.continueOnFailure = goOn->isChecked();
        answer = draft;
    }
    // The owner would otherwise keep each closed dialog until it goes itself.
    if (dialog)
        dialog->deleteLater();
    co_return answer;
}

// Copies the task into a draft that can be changed and sent back. The sequence comes along because
// an update carries the task's place too.
TaskDraft draftOf(const VantorTask& task) {
    TaskDraft d;
    d.action = task.action();
    d.payload = task.payload();
    d.offset = task.offset();
    d.continueOnFailure = task.continueOnFailure();
    d.sequence = task.sequence();
    return d;
}

} // namespace

// ---- ScheduleForm ----

ScheduleForm::ScheduleForm(const VantorSchedule* schedule, int panelOffset, QWidget* parent)
    : QWidget(parent), _panelOffset(panelOffset), _now(QDateTime::currentDateTimeUtc()) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _name = vantorField(QStringLiteral("Name"), this);
    _name->setObjectName(QStringLiteral("scheduleName"));
    col->addWidget(_name);
    // Errors are filed under the same names the panel uses for its fields, so showErrors() can
    // match a message to its line by key alone.
    _errors.insert(QStringLiteral("name"), errorLine(QStringLiteral("scheduleNameError"), this));
    col->addWidget(_errors.value(QStringLiteral("name")));

    // Presets in a grid: a row of six would run off the dialog.
    auto* presets = new QGridLayout;
    presets->setSpacing(0);
    int n = 0;
    for (const cron::Preset& preset : cron::presets()) {
        auto* b = new LinkButton(preset.name, palette::secondary(), this);
        b->setObjectName(QStringLiteral("preset%1").arg(n));
        b->setHorizontalPadding(6);
        // The preset's fields are copied into the handler, as the loop variable is gone by the
        // time of a click. _fields is still empty here and is read only on the click. Each text
        // that changes runs the preview again, and the last one leaves it right.
        connect(b, &QAbstractButton::clicked, this, [this, fields = preset.fields] {
            _fields.value(QStringLiteral("minute"))->setText(fields.minute);
            _fields.value(QStringLiteral("hour"))->setText(fields.hour);
            _fields.value(QStringLiteral("day_of_month"))->setText(fields.dayOfMonth);
            _fields.value(QStringLiteral("month"))->setText(fields.month);
            _fields.value(QStringLiteral("day_of_week"))->setText(fields.dayOfWeek);
        });
        // Three to a row: preset 4 lands in row 1, column 1.
        presets->addWidget(b, n / 3, n % 3, Qt::AlignLeft);
        ++n;
    }
    col->addLayout(presets);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    int c = 0;
    for (const CronField& f : kCronFields) {
        auto* field = vantorField(QString::fromLatin1(f.label), this);
        field->setObjectName(QString::fromLatin1(f.object));
        // The star is set before textChanged is connected. The other way round, updatePreview()
        // would run now and read fields, check boxes and a preview label that do not exist yet.
        field->setText(QStringLiteral("*"));
        connect(field, &QLineEdit::textChanged, this, &ScheduleForm::updatePreview);
        const QString key = QString::fromLatin1(f.key);
        _fields.insert(key, field);
        auto* error = errorLine(QString::fromLatin1(f.object) + QStringLiteral("Error"), this);
        // The line's object name is the field's with "Error" added, such as "cronMinuteError".
        _errors.insert(key, error);
        grid->addWidget(field, 0, c);
        grid->addWidget(error, 1, c);
        ++c;
    }
    col->addLayout(grid);
    // Kept out of _errors on purpose of lookup: it has no field name and takes whatever
    // showErrors() cannot place.
    _cronError = errorLine(QStringLiteral("cronError"), this);
    col->addWidget(_cronError);

    _active = new VantorCheckBox(QStringLiteral("Active"), this);
    _active->setObjectName(QStringLiteral("scheduleActive"));
    _active->setChecked(true);
    _onlineOnly = new VantorCheckBox(QStringLiteral("Only while the server is online"), this);
    _onlineOnly->setObjectName(QStringLiteral("scheduleOnlineOnly"));
    col->addWidget(_active);
    col->addWidget(_onlineOnly);

    // The preview has to be made before the schedule's values are filled in below, because those
    // setText calls already reach updatePreview().
    _preview = vantorLabel(QString(), TextSlot::SmallBody, this);
    _preview->setObjectName(QStringLiteral("nextRuns"));
    _preview->setWordWrap(true);
    col->addWidget(_preview);

    // Without a schedule the form keeps its defaults: a star in all five cron fields, active, and
    // not tied to the server being online. The pointer is only read here and not kept.
    if (schedule) {
        _name->setText(schedule->name());
        const cron::Fields& f = schedule->cron();
        _fields.value(QStringLiteral("minute"))->setText(f.minute);
        _fields.value(QStringLiteral("hour"))->setText(f.hour);
        _fields.value(QStringLiteral("day_of_month"))->setText(f.dayOfMonth);
        _fields.value(QStringLiteral("month"))->setText(f.month);
        _fields.value(QStringLiteral("day_of_week"))->setText(f.dayOfWeek);
        _active->setChecked(schedule->active());
        _onlineOnly->setChecked(schedule->onlyWhenOnline());
    }
    // Needed for a new schedule, where no text has changed since the fields were connected and so
    // nothing has drawn the preview.
    updatePreview();
}

// Reads the widgets afresh on each call. Only the name is trimmed; the cron fields go out as
// typed, and judging them is left to nextRuns() and the panel.
ScheduleDraft ScheduleForm::draft() const {
    ScheduleDraft d;
    d.name = trimWhite(_name->text());
    d.cron = {_fields.value(QStringLiteral("minute"))->text(),
              _fields.value(QStringLiteral("hour"))->text(),
              _fields.value(QStringLiteral("day_of_month"))->text(),
              _fields.value(QStringLiteral("month"))->text(),
              _fields.value(QStringLiteral("day_of_week"))->text()};
    d.active = _active->isChecked();
    d.onlyWhenOnline = _onlineOnly->isChecked();
    return d;
}

void ScheduleForm::showErrors(const QHash<QString, QString>& fields, const QString& other) {
    QString rest = other;
    // Every line is written, also those without a message: value() gives an empty text for them,
    // which replaces what an earlier attempt left there.
    for (auto it = _errors.begin(); it != _errors.end(); ++it)
        setErrorLine(it.value(), fields.value(it.key()));
    // Messages for fields without a line of their own are added below the general text. With
    // "minute": "A", "other": "B" and the general text "C", A goes under the minute and "C", then
    // "B", under the cron fields.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!_errors.contains(it.key()))
            rest += (rest.isEmpty() ? QString() : QStringLiteral("\n")) + it.value();
    setErrorLine(_cronError, rest);
}

// Ends in one of three ways: the error from nextRuns(), a note that no run was found, or the
// description followed by up to five runs. It counts from _now, which stands still until setNow()
// is called, so typing does not shift the starting point.
void ScheduleForm::updatePreview() {
    QString error;
    const std::vector<QDateTime> runs =
        SchedulesState::nextRuns(draft().cron, _now, _panelOffset, 5, &error);
    if (!error.isEmpty()) {
        _preview->setText(error);
        return;
    }
    if (runs.empty()) {
        _preview->setText(QStringLiteral("These fields never come round."));
        return;
    }
    QStringList lines{cron::describe(draft().cron) + QStringLiteral(". Next runs, your time:")};
    // The C locale keeps day and month names in English, like the text around them, whatever
    // language the system uses.
    for (const QDateTime& at : runs)
        lines << QLocale::c().toString(at, QStringLiteral("ddd d MMM yyyy HH:mm"));
    _preview->setText(lines.join(QLatin1Char('\n')));
}

// ---- SchedulesTab ----

SchedulesTab::SchedulesTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
    setObjectName(QStringLiteral("schedulesTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* create = new VantorBtn(QStringLiteral("Create schedule"), false, this);
    create->setObjectName(QStringLiteral("createSchedule"));
    connect(create, &QAbstractButton::clicked, this, [this] { edit(std::nullopt); });
    col->addWidget(create);
    _create = create;
    _loadError = loadErrorLine(this);
    col->addWidget(_loadError);
    _list = new RowList(this);
    _list->setObjectName(QStringLiteral("scheduleList"));
    col->addWidget(_list, 1);
    // Comes last because the handlers of load() write to the error line and the list.
    load();
}

using permission_gate::gate;

// The create button lives as long as the tab, so what an earlier gate() left on it is cleared
// first; otherwise a permission gained later would not show. The rows need no such reset, as
// present() makes them anew.
void SchedulesTab::setPermissions(VantorPermissions held) {
    _held = std::move(held);
    _create->setEnabled(true);
    _create->setToolTip(QString());
    _create->setAccessibleDescription(QString());
    gate(_create, _held, "schedule.create", "create schedules");
    // Passes a copy, since present() moves its argument into the very state this list is read
    // from.
    present(std::vector<VantorSchedule>(_state.schedules()));
}

// On failure only the error line changes: the rows from the last good answer stay.
void SchedulesTab::load() {
    runTask(
        this, _api.schedules(_server.identifier()),
        [this](std::vector<VantorSchedule> list) {
            clearLoadError(_loadError);
            present(std::move(list));
        },
        [this](const std::exception_ptr& failure) {
            showLoadError(_loadError, QStringLiteral("Schedules"), failure);
        });
}

void SchedulesTab::present(std::vector<VantorSchedule> schedules) {
    // The argument is empty after the move, so the rows are built from _state, where run(), edit()
    // and remove() will also find their schedules.
    _state.setSchedules(std::move(schedules));
    // Taken once, so that all rows measure their times from the same moment.
    const QDateTime now = _api.now();
    QList<QWidget*> rows;
    for (const VantorSchedule& s : _state.schedules()) {
        const QString detail =
            QStringList{SchedulesState::cronText(s), SchedulesState::statusText(s),
                        QStringLiteral("last run ") + SchedulesState::whenText(s.lastRun(), now),
                        s.active() ? QStringLiteral("next run ") +
                                         SchedulesState::whenText(s.nextRun(), now)
                                   : QStringLiteral("not running")}
                .join(QStringLiteral(" \u00B7 "));
        auto* row = new ListRow(outside(s.name()), detail, palette::mutedText());
        row->setObjectName(QStringLiteral("scheduleRow"));
        auto* runNow = new LinkButton(QStringLiteral("Run now"), palette::primary(), row);
        runNow->setObjectName(QStringLiteral("scheduleRun"));
        // As the panel's own page: a second run while one is under way is not offered.
        runNow->setEnabled(!s.processing() && !s.tasks().empty());
        // gate() comes after setEnabled(), which would otherwise switch a button back on that the
        // permissions had switched off.
        gate(runNow, _held, "schedule.update", "run schedules");
        // The handlers keep the id and not the schedule, because the next load replaces the list
        // that s refers to.
        connect(runNow, &QAbstractButton::clicked, this, [this, id = s.id()] { run(id); });
        row->addTrailing(runNow);
        auto* editButton = new LinkButton(QStringLiteral("Edit"), palette::secondary(), row);
        editButton->setObjectName(QStringLiteral("scheduleEdit"));
        gate(editButton, _held, "schedule.update", "change schedules");
        connect(editButton, &QAbstractButton::clicked, this, [this, id = s.id()] { edit(id); });
        row->addTrailing(editButton);
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Delete schedule"), row);
        bin->setObjectName(QStringLiteral("scheduleDelete"));
        gate(bin, _held, "schedule.delete", "delete schedules");
        connect(bin, &QAbstractButton::clicked, this, [this, id = s.id()] { remove(id); });
        row->addTrailing(bin);
        rows.append(row);
    }
    _list->setRows(rows);
}

// Loads again after a failure as well, since the refusal may mean that the row shown is out of
// date.
void SchedulesTab::run(std::int64_t id) {
    runTask(
        this, _api.runSchedule(_server.identifier(), id), [this] { load(); },
        [this](const std::exception_ptr& failure) {
            dialogs::reportFailure(this, failure);
            load();
        });
}

void SchedulesTab::remove(std::int64_t id) {
    // The pointer leads into _state and holds only until the list is next replaced. The name is
    // therefore copied into the coroutine before the question opens.
    const VantorSchedule* s = _state.schedule(id);
    if (!s)
        return;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
    // coroutine's frame, while captures would sit in ask, which is gone once remove() returns with
    // the question still open.
    auto ask = [](SchedulesTab* tab, VantorApi* api, QString server, std::int64_t sid,
                  QString name) -> QCoro::Task<bool> {
        if (!co_await dialogs::confirm(tab, outside(name).in(QStringLiteral("Delete schedule %1?")),
                                       QStringLiteral("Its tasks go with it."),
                                       QStringLiteral("Delete")))
            co_return false;
        co_await api->deleteSchedule(server, sid);
        co_return true;
    };
    runTask(
        this, ask(this, &_api, _server.identifier(), id, s->name()),
        [this](bool deleted) {
            // False means the user said no: nothing has changed and nothing is loaded.
            if (deleted)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

void SchedulesTab::edit(std::optional<std::int64_t> id) {
    // The editor gets a copy, because reread() replaces the list in _state while the editor is
    // open.
    std::optional<VantorSchedule> current;
    if (id)
        if (const VantorSchedule* s = _state.schedule(*id))
            current = *s;
    auto* editor = new ScheduleEditor(_server.identifier(), _api, _state, std::move(current), this);
    // Task changes reach the panel while the editor is still open, so the list behind it follows
    // at once and not only on closing.
    connect(editor, &ScheduleEditor::changed, this, [this] { load(); });
    runTask(this, editor->run(), [this, editor](int) {
        editor->deleteLater();
        load();
    });
}

// ---- ScheduleEditor ----

ScheduleEditor::ScheduleEditor(QString server, VantorApi& api, SchedulesState& state,
                               std::optional<VantorSchedule> schedule, QWidget* owner)
    : VantorDialog(owner,
                   schedule ? QStringLiteral("Edit schedule") : QStringLiteral("Create schedule")),
      _server(std::move(server)),
      _api(api),
      _state(state),
      _schedule(std::move(schedule)) {
    setObjectName(QStringLiteral("scheduleEditor"));
    // Five fields side by side, the presets above them, and the tasks with their buttons need
    // more room than a question does.
    setMaximumWidth(760);
    setMinimumWidth(700);
    _form = new ScheduleForm(_schedule ? &*_schedule : nullptr, _state.panelOffset(), this);
    // The form started with this computer's clock. setNow() only stores the new time, so the
    // preview has to be drawn again.
    _form->setNow(_api.now());
    _form->updatePreview();
    body()->addWidget(_form);
    _tasks = new QVBoxLayout;
    _addTask = new LinkButton(QStringLiteral("Add task"), palette::primary(), this);
    _addTask->setObjectName(QStringLiteral("addTask"));
    // The handler may use _schedule without a check: the button is hidden unless there is a
    // schedule. A cancelled task dialog gives no draft, and nothing is sent.
    connect(_addTask, &QAbstractButton::clicked, this, [this] {
        runTask(this, askTask(this, TaskDraft{}, QStringLiteral("Add task")),
                [this](std::optional<TaskDraft> made) {
                    if (made)
                        changeTasks(_api.createTask(_server, _schedule->id(), *made));
                });
    });
    _taskNote = vantorLabel(QString(), TextSlot::SmallBody, this);
    _taskNote->setObjectName(QStringLiteral("taskNote"));
    // Tasks are created under a schedule's id, which a new schedule does not have yet. Its tasks
    // can be added once it has been saved and opened again.
    if (_schedule) {
        body()->addWidget(vantorLabel(QStringLiteral("Tasks"), TextSlot::MediumTitle, this));
        body()->addLayout(_tasks);
        body()->addWidget(_addTask, 0, Qt::AlignLeft);
        body()->addWidget(_taskNote);
        showTasks();
    } else {
        _addTask->hide();
        _taskNote->hide();
    }
    addAction(QStringLiteral("Close"), QDialog::Rejected)
        ->setObjectName(QStringLiteral("scheduleCancel"));
    // -1 is neither Accepted nor Rejected. Closing is left to save(), which accepts only after the
    // panel has taken the draft, so a refusal leaves the typed values in place.
    _save = addAction(QStringLiteral("Save"), -1);
    _save->setObjectName(QStringLiteral("scheduleSave"));
    connect(_save, &QAbstractButton::clicked, this, &ScheduleEditor::save);
}

// The button is off while the request runs, so a second click cannot create the schedule twice.
// Both outcomes switch it on again.
void ScheduleEditor::save() {
    _save->setEnabled(false);
    const ScheduleDraft draft = _form->draft();
    auto work = _schedule ? _api.updateSchedule(_server, _schedule->id(), draft)
                          : _api.createSchedule(_server, draft);
    runTask(
        this, std::move(work),
        [this](const VantorSchedule&) {
            _save->setEnabled(true);
            Q_EMIT changed();
            accept();
        },
        [this](const std::exception_ptr& failure) {
            _save->setEnabled(true);
            // The exception is thrown again to sort it by type: messages by field go beside their
            // fields, while a single message goes under the cron fields.
            try {
                std::rethrow_exception(failure);
            } catch (const ValidationError& e) {
                _form->showErrors(e.fields());
            } catch (const PanelError& e) {
                _form->showErrors({}, e.message());
            } catch (...) {
                _form->showErrors({}, cleanErr(failure));
            }
        });
}

// For creating and updating a task. The list is read back after a failure too, so the rows show
// what the panel holds and not what was asked for.
void ScheduleEditor::changeTasks(QCoro::Task<VantorTask> change) {
    runTask(
        this, std::move(change), [this](const VantorTask&) { reread(); },
        [this](const std::exception_ptr& failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const PanelError& e) {
                // Done before reread(), because showTasks() then works out from _state whether
                // another task fits and which limit to name.
                _state.learnTaskLimit(e.message());
            } catch (...) {
            }
            dialogs::reportFailure(this, failure);
            reread();
        });
}

// For a removal, which returns no task. It cannot run into the limit on tasks, so there is nothing
// to learn from its failure.
void ScheduleEditor::changeTasks(QCoro::Task<> change) {
    runTask(
        this, std::move(change), [this] { reread(); },
        [this](const std::exception_ptr& failure) {
            dialogs::reportFailure(this, failure);
            reread();
        });
}

// The panel renumbers tasks after an insert or a removal: the list is read back each time.
void ScheduleEditor::reread() {
    runTask(this, _api.schedules(_server), [this](std::vector<VantorSchedule> all) {
        // The own copy is refreshed before the list is moved away below. If the schedule is not in
        // the answer, the old copy stays. The form is left alone, so values typed but not saved
        // survive a task change.
        for (VantorSchedule& s : all)
            if (s.id() == _schedule->id())
                _schedule = s;
        _state.setSchedules(std::move(all));
        showTasks();
        Q_EMIT changed();
    });
}

// Needs a schedule, so it is called only for one that exists. All rows are made anew, since one
// move can change the position, the sequence and the enabled arrows of several tasks.
void ScheduleEditor::showTasks() {
    qDeleteAll(_taskRows);
    // qDeleteAll() frees the widgets but leaves their pointers in the list; the next call would
    // delete them again.
    _taskRows.clear();
    int position = 0;
    const std::vector<VantorTask>& list = _schedule->tasks();
    for (const VantorTask& t : list) {
        ++position;
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("taskRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(vantorLabel(taskLine(position, t), TextSlot::MediumBody, row), 1);
        const auto button = [row, line](const char* icon, const QString& tip, const char* object) {
            auto* b = new IconBtn(QString::fromLatin1(icon), palette::secondary(), tip, row);
            b->setObjectName(QString::fromLatin1(object));
            line->addWidget(b);
            return b;
        };
        auto* up = button("arrow_up", QStringLiteral("Run earlier"), "taskUp");
        up->setEnabled(position > 1);
        auto* down = button("arrow_down", QStringLiteral("Run later"), "taskDown");
        down->setEnabled(position < int(list.size()));
        auto* editTask = button("edit", QStringLiteral("Edit task"), "taskEdit");
        auto* bin = button("delete", QStringLiteral("Delete task"), "taskDelete");
        // The handlers take copies of the id and the draft, because t refers into _schedule, which
        // reread() overwrites.
        const std::int64_t tid = t.id();
        const TaskDraft d = draftOf(t);
        // position counts from 1, so the task before is at position - 2 and the one after at
        // position. With sequences 1, 2, 3 the second task gets previous 1 and next 4. The 0 at
        // either end is not sent, as that arrow is disabled.
        const int previous = position > 1 ? list[std::size_t(position - 2)].sequence() : 0;
        // The panel puts a task at the place asked and moves the ones from there on back: up
        // takes the place of the one before, down the place after the one after.
        const int next =
            position < int(list.size()) ? list[std::size_t(position)].sequence() + 1 : 0;
        connect(up, &QAbstractButton::clicked, this, [this, tid, d, previous] {
            TaskDraft moved = d;
            moved.sequence = previous;
            changeTasks(_api.updateTask(_server, _schedule->id(), tid, moved));
        });
        connect(down, &QAbstractButton::clicked, this, [this, tid, d, next] {
            TaskDraft moved = d;
            moved.sequence = next;
            changeTasks(_api.updateTask(_server, _schedule->id(), tid, moved));
        });
        // d carries the current sequence through the dialog, so saving leaves the task where it
        // is.
        connect(editTask, &QAbstractButton::clicked, this, [this, tid, d] {
            runTask(this, askTask(this, d, QStringLiteral("Edit task")),
                    [this, tid](std::optional<TaskDraft> changedTask) {
                        if (changedTask)
                            changeTasks(
                                _api.updateTask(_server, _schedule->id(), tid, *changedTask));
                    });
        });
        connect(bin, &QAbstractButton::clicked, this,
                [this, tid] { changeTasks(_api.deleteTask(_server, _schedule->id(), tid)); });
        _tasks->addWidget(row);
        _taskRows.append(row);
    }
    // Worked out on each rebuild, so adding is switched off when the last free place is taken and
    // on again after a removal.
    const bool room = _state.canAddTask(*_schedule);
    _addTask->setEnabled(room);
    _taskNote->setText(
        room ? QStringLiteral("A schedule holds up to %1 tasks.").arg(_state.taskLimit())
             : QStringLiteral("This schedule has the most tasks the panel allows (%1).")
                   .arg(_state.taskLimit()));
}
