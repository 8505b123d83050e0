#pragma once

// The Variables tab: the image the server runs in (a choice among the images the panel offers
// for it, when there are two or more and the current one is among them), the server's startup
// variables, each with its own field and "Save", and the server's .env file beside them: its key
// count, a fill button on each field whose name the file holds, and the file's other keys for
// reading. Loads once, variables first; filling never saves. A refused save says the panel's
// message under its variable, and the field keeps what was typed.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/permission_gate.h"
#include "view_state/vars_state.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;
class VantorField;

// Object names: "dockerImage" (the choice) or "dockerImageText" (no choice), "dockerImageNote",
// "envHeading", per variable "varField:<ENV>", "varSave:<ENV>", "varFill:<ENV>" (the field's
// action), "varError:<ENV>", "otherKeysHeading", "otherKey:<KEY>".
class VANTOR_APP_EXPORT VarsTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    VarsTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const VarsState& state() const { return _state; }
    bool loaded() const { return _loaded; }
    // The first field of a variable's environment name, or nullptr.
    VantorField* field(const QString& envVariable) const;
    // The panel's refusal shown under the variable ("" when none).
    QString errorText(const QString& envVariable) const;
    void save(const VantorVariable& var);
    // Asks the panel to run the server in the image of that label.
    void chooseImage(const QString& image);
    // What the user may do here: without the permission the variables and the image are
    // shown but cannot be changed, and say why.
    void setPermissions(VantorPermissions held) override;

    // The choice is offered for two or more images that include the current one: an image an
    // administrator set by hand cannot be changed from here.
    static bool offersImageChoice(const QList<std::pair<QString, QString>>& images,
                                  const QString& current);

Q_SIGNALS:
    // The load has been shown (also when it failed: then the tab stays empty), or a save came back.
    void settled();
    // The panel took another image for the server.
    void imageChanged(const QString& image);

private:
    QCoro::Task<> load();
    void build();
    void applyPermissions();
    void buildImage(QWidget* content, int& at);
    void showImageNote(const QString& text, bool failed);

    VantorServer _server;
    VantorApi& _api;
    VarsState _state;
    bool _loaded = false;
    QVBoxLayout* _list = nullptr;
    QLabel* _loadError = nullptr; // why the list shown is not fresh
    QHash<QString, QList<VantorField*>> _fields;
    QHash<QString, QList<QLabel*>> _errors;
    QList<std::pair<QString, QString>> _images; // label, image
    QString _image;                             // the image the server runs in
    QComboBox* _imageChoice = nullptr;
    QLabel* _imageNote = nullptr;
    VantorPermissions _held = VantorPermissions::everything();
};
