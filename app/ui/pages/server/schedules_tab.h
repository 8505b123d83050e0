#pragma once

// The Schedules tab: "Create schedule", then the server's schedules, each with when it runs in
// words, whether it is active, its last and next run, "Run now", "Edit" and a bin. The editor
// (a dialog) takes the name, the five cron fields with presets, the two flags, and shows the
// next five runs in the user's time while the fields are typed; the panel's refusals appear
// beside the field they name. An existing schedule's tasks are listed in the editor in the order
// they run, each movable up and down, editable and removable; adding one is refused before the
// panel's limit is reached. Deleting asks first.

#include "app_export.h"
#include "core/client.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/server/permission_gate.h"
#include "view_state/schedules_state.h"

#include <QHash>
#include <QWidget>

#include <optional>

class LinkButton;
class QLabel;
class RowList;
class ScheduleForm;
class VantorField;
class QCheckBox;
class QVBoxLayout;

// Object names: "createSchedule", "scheduleList"; rows "scheduleRow" with "scheduleRun",
// "scheduleEdit", "scheduleDelete".
class VANTOR_APP_EXPORT SchedulesTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    SchedulesTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const SchedulesState& state() const { return _state; }
    RowList* list() const { return _list; }
    // What the user may do here: controls for the rest are disabled and say why.
    void setPermissions(VantorPermissions held) override;

    void load();
    // Opens the editor for a new schedule, or for the one with `id`.
    void edit(std::optional<std::int64_t> id);
    void run(std::int64_t id);
    void remove(std::int64_t id);

private:
    void present(std::vector<VantorSchedule> schedules);

    VantorServer _server;
    VantorApi& _api;
    SchedulesState _state;
    VantorPermissions _held = VantorPermissions::everything();
    QWidget* _create = nullptr;
    RowList* _list = nullptr;
    QLabel* _loadError = nullptr;
};

// The editor of one schedule (or a new one): the form, and for a schedule that exists its tasks.
// Object names: "scheduleEditor", "scheduleSave", "scheduleCancel", "addTask", "taskNote"; task
// rows "taskRow" with "taskUp", "taskDown", "taskEdit", "taskDelete".
class VANTOR_APP_EXPORT ScheduleEditor : public VantorDialog {
    Q_OBJECT
public:
    ScheduleEditor(QString server, VantorApi& api, SchedulesState& state,
                   std::optional<VantorSchedule> schedule, QWidget* owner);
    ScheduleForm* form() const { return _form; }

Q_SIGNALS:
    // Something was saved: the list behind is no longer current.
    void changed();

private:
    void save();
    void changeTasks(QCoro::Task<VantorTask> change);
    void changeTasks(QCoro::Task<> change);
    void reread();
    void showTasks();

    QString _server;
    VantorApi& _api;
    SchedulesState& _state;
    std::optional<VantorSchedule> _schedule;
    ScheduleForm* _form;
    QVBoxLayout* _tasks;
    LinkButton* _addTask;
    LinkButton* _save;
    QLabel* _taskNote;
    QList<QWidget*> _taskRows;
};

// The editor's form, apart from its dialog so tests and the tab share it. Object names: fields
// "scheduleName", "cronMinute", "cronHour", "cronDayOfMonth", "cronMonth", "cronDayOfWeek";
// "scheduleActive", "scheduleOnlineOnly"; the error line under each field "<field>Error";
// "cronError" (the fields as a whole), "nextRuns"; presets "preset0", "preset1", ….
class VANTOR_APP_EXPORT ScheduleForm : public QWidget {
    Q_OBJECT
public:
    ScheduleForm(const VantorSchedule* schedule, int panelOffset, QWidget* parent = nullptr);
    ScheduleDraft draft() const;
    // The panel's messages by its field names ("name", "minute", "day_of_month", …); anything
    // else goes under the cron fields.
    void showErrors(const QHash<QString, QString>& fields, const QString& other = {});
    // The next runs for what is typed, in the user's time.
    void updatePreview();
    void setNow(QDateTime now) { _now = std::move(now); }

private:
    VantorField* _name;
    QHash<QString, VantorField*> _fields; // by the panel's field name
    QHash<QString, QLabel*> _errors;
    QCheckBox* _active;
    QCheckBox* _onlineOnly;
    QLabel* _cronError;
    QLabel* _preview;
    int _panelOffset;
    QDateTime _now;
};
