#pragma once

// A server's schedules and their tasks as the panel keeps them, what the client sends to make or
// change one, and the panel's refusals read field by field.

#include "cron.h"
#include "errors.h"
#include "models.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class VantorTask {
public:
    static VantorTask fromJson(const Json& envelope);
    std::int64_t id() const { return _id; }
    int sequence() const { return _sequence; }
    // "command", "power" or "backup".
    const QString& action() const { return _action; }
    // The command, the power signal, or for a backup the ignored paths one per line.
    const QString& payload() const { return _payload; }
    // Seconds to wait after the previous task.
    int offset() const { return _offset; }
    bool queued() const { return _queued; }
    bool continueOnFailure() const { return _continueOnFailure; }

private:
    std::int64_t _id = 0;
    int _sequence = 0;
    QString _action, _payload;
    int _offset = 0;
    bool _queued = false;
    bool _continueOnFailure = false;
};

class VantorSchedule {
public:
    static VantorSchedule fromJson(const Json& envelope);
    std::int64_t id() const { return _id; }
    const QString& name() const { return _name; }
    const cron::Fields& cron() const { return _cron; }
    bool active() const { return _active; }
    bool processing() const { return _processing; }
    bool onlyWhenOnline() const { return _onlyWhenOnline; }
    // Invalid when the panel says none. Times keep the panel's offset.
    const QDateTime& lastRun() const { return _lastRun; }
    const QDateTime& nextRun() const { return _nextRun; }
    // In the order they run (the panel lists them in the order they were made).
    const std::vector<VantorTask>& tasks() const { return _tasks; }

private:
    std::int64_t _id = 0;
    QString _name;
    cron::Fields _cron;
    bool _active = false;
    bool _processing = false;
    bool _onlyWhenOnline = false;
    QDateTime _lastRun, _nextRun;
    std::vector<VantorTask> _tasks;
};

// What the editor sends: every field every time (a flag left out would read as false), cron
// fields as texts, flags as JSON booleans.
struct ScheduleDraft {
    QString name;
    cron::Fields cron;
    bool active = true;
    bool onlyWhenOnline = false;
    Json toJson() const;
};

struct TaskDraft {
    QString action = QStringLiteral("command");
    QString payload;
    int offset = 0; // 0..900 seconds
    bool continueOnFailure = false;
    std::optional<int> sequence; // where to put it; the end when absent
    Json toJson() const;
};

// A 422 of the panel: its first message per field ("minute" → "The minute must be a string.").
class ValidationError : public PanelError {
public:
    ValidationError(QString message, QHash<QString, QString> fields)
        : PanelError(std::move(message)), _fields(std::move(fields)) {}
    const QHash<QString, QString>& fields() const noexcept { return _fields; }

private:
    QHash<QString, QString> _fields;
};

namespace schedules {

// The panel's limit unless its host changed it; it is announced nowhere but in the refusal.
constexpr int kDefaultTaskLimit = 10;
constexpr int kMaxOffsetSeconds = 900;

// The limit a refusal names ("… more than 12 tasks associated with them …"), if it names one.
std::optional<int> taskLimitIn(const QString& message);

// The field messages of an error body's "errors" (by meta.source_field), in their order.
QHash<QString, QString> fieldErrors(const Json& body);

} // namespace schedules
