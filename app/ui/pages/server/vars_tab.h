#pragma once

// The Variables tab: the server's startup variables, each with its own field and "Save", and the
// server's .env file beside them: its key count, a fill button on each field whose name the file
// holds, and the file's other keys for reading. Loads once, variables first; filling never saves.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "view_state/vars_state.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class VantorField;

// Object names: "envHeading", per variable "varField:<ENV>", "varSave:<ENV>", "varFill:<ENV>"
// (the field's action), "otherKeysHeading", "otherKey:<KEY>".
class VANTOR_APP_EXPORT VarsTab : public QWidget {
    Q_OBJECT
public:
    VarsTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const VarsState& state() const { return _state; }
    bool loaded() const { return _loaded; }
    // The first field of a variable's environment name, or nullptr.
    VantorField* field(const QString& envVariable) const;
    void save(const VantorVariable& var);

Q_SIGNALS:
    // The load has been shown (also when it failed: then the tab stays empty), or a save came back.
    void settled();

private:
    QCoro::Task<> load();
    void build();

    VantorServer _server;
    VantorApi& _api;
    VarsState _state;
    bool _loaded = false;
    QVBoxLayout* _list = nullptr;
    QLabel* _loadError = nullptr; // why the list shown is not fresh
    QHash<QString, QList<VantorField*>> _fields;
};
