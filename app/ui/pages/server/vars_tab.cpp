/*
 * Runs the tab from one load: the constructor builds an empty scroll column and starts load(),
 * which fetches the variables and then the .env content into _state, after which build() turns
 * them into widgets. Fields and error labels are kept in _fields and _errors by environment name,
 * and save() looks them up there. Permissions are laid over the finished widgets by object name,
 * after the build and again on each change. Saving a variable and changing the image run as tasks
 * whose success and failure paths both report settled().
 */
#include "ui/pages/server/vars_tab.h"

#include "core/errors.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icons.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/pages/server/load_error.h"

#include "ui/pages/server/permission_gate.h"
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// _image is read from _server, not from the parameter, which has already been moved from. That
// works because _server is declared before _image in the class, so keep that order.
VarsTab::VarsTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api), _image(_server.dockerImage()) {
    setObjectName(QStringLiteral("varsTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _loadError = loadErrorLine(this);
    outer->addWidget(_loadError);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("varsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(0, 0, 8, 0);
    _list->setSpacing(18);
    // The stretch stays the last item. build() inserts at positions counted from 0, so the blocks
    // land above it and stay packed at the top.
    _list->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Started last, because load() writes its failure to _loadError and its result into _list, and
    // both must exist by then.
    runTask(this, load());
}

// Fields of one name mirror each other, so the first speaks for all of them. Before the load has
// been shown the result is nullptr.
VantorField* VarsTab::field(const QString& envVariable) const {
    const auto it = _fields.find(envVariable);
    return it == _fields.end() || it->isEmpty() ? nullptr : it->first();
}

QString VarsTab::errorText(const QString& envVariable) const {
    // A successful save only hides the label and leaves its old text, so visibility decides here,
    // not the text. isVisibleTo(this) also gives the right answer while the tab itself is not on
    // screen.
    const auto it = _errors.find(envVariable);
    if (it == _errors.end() || it->isEmpty() || !it->first()->isVisibleTo(this))
        return {};
    return it->first()->text();
}

bool VarsTab::offersImageChoice(const QList<std::pair<QString, QString>>& images,
                                const QString& current) {
    // Compares the image, not the label. With ("A", "img:1") and ("B", "img:2"), current "img:2"
    // gives true and "img:3" gives false; a list holding just "img:2" gives false as well.
    return images.size() >= 2 && std::any_of(images.begin(), images.end(),
                                             [&](const auto& i) { return i.second == current; });
}

QCoro::Task<> VarsTab::load() {
    // The tab may be destroyed while a request is pending. Members may be touched after a co_await
    // only once this pointer has been checked again.
    QPointer<VarsTab> self(this);
    VantorStartup startup;
    try {
        startup = co_await _api.startup(_server.identifier());
    } catch (...) {
        // Without variables there is nothing to fill: the tab says why and the file stays unread.
        if (self) {
            showLoadError(_loadError, QStringLiteral("The startup variables"),
                          std::current_exception());
            // True after a failure too: it means the load has ended, not that there are variables.
            _loaded = true;
            Q_EMIT settled();
        }
        co_return;
    }
    if (!self)
        co_return;
    EnvMap env = co_await _api.envFromDotenv(_server.identifier());
    if (!self)
        co_return;
    // Everything build() reads (_state and _images) has to be in place before it runs. build()
    // only inserts and clears nothing, so a second call would double the blocks.
    _state.setVars(std::move(startup.variables));
    _state.setEnv(std::move(env));
    _images = std::move(startup.dockerImages);
    build();
    // Set before the signal, so that whoever handles settled() already finds loaded() true.
    _loaded = true;
    Q_EMIT settled();
}

void VarsTab::build() {
    auto* content = _list->parentWidget();
    // The next insert position, passed by reference so that buildImage() can advance it. With an
    // image block at 0 and a heading at 1, the first variable goes in at 2; without those two it
    // goes in at 0.
    int at = 0;
    buildImage(content, at);
    const QString heading = _state.heading();
    if (!heading.isEmpty()) {
        auto* label =
            vantorLabel(heading, VantorTheme::uiFont(14, 600), palette::secondary(), content);
        label->setObjectName(QStringLiteral("envHeading"));
        _list->insertWidget(at++, label);
    }
    const QIcon fillIcon(vantorIconPixmap(QStringLiteral("list_add"), palette::secondary(), 20,
                                          devicePixelRatioF()));
    for (const VantorVariable& var : _state.vars()) {
        auto* block = new QWidget(content);
        auto* col = new QVBoxLayout(block);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        col->addWidget(vantorLabel(outside(var.name()), TextSlot::MediumTitle, block));
        auto* subtitle = vantorLabel(VarsState::subtitle(var), TextSlot::SmallBody, block);
        subtitle->setWordWrap(true);
        col->addWidget(subtitle);
        col->addSpacing(8);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const QString env = var.envVariable();
        auto* field = vantorField(outside(env), block);
        // Object names carry the raw variable name, while the visible text goes through outside().
        // applyPermissions() finds these widgets by the part before the colon.
        field->setObjectName(QStringLiteral("varField:") + env);
        field->setText(_state.startValue(env));
        field->setEnabled(var.editable());
        if (const std::optional<QString> value = _state.envValueFor(var)) {
            QAction* fill = field->addAction(fillIcon, QLineEdit::TrailingPosition);
            fill->setObjectName(QStringLiteral("varFill:") + env);
            fill->setToolTip(QStringLiteral("Fill from .env"));
            fill->setEnabled(var.editable());
            // The lambda holds its own copy of the value, since the optional ends with this block.
            // The field is the context object, so the connection goes when the field does.
            connect(fill, &QAction::triggered, field,
                    [field, text = *value] { field->setText(text); });
        }
        // Variables of one name share one field: what is typed in one shows in the others.
        for (VantorField* twin : _fields.value(env)) {
            // The comparison stops the echo: typing sets the twin, the twin signals back, and the
            // texts are already equal. Without it setText() would run on the field being typed in
            // and throw its cursor to the end.
            connect(field, &QLineEdit::textChanged, twin, [twin](const QString& text) {
                if (twin->text() != text)
                    twin->setText(text);
            });
            connect(twin, &QLineEdit::textChanged, field, [field](const QString& text) {
                if (field->text() != text)
                    field->setText(text);
            });
        }
        // Appended after the loop above, so a field is never paired with itself. A third field of
        // the same name is linked to both earlier ones.
        _fields[env].append(field);
        row->addWidget(field, 1);
        auto* save = new LinkButton(QStringLiteral("Save"), palette::secondary(), block);
        save->setObjectName(QStringLiteral("varSave:") + env);
        save->setEnabled(var.editable());
        // The variable is captured by value, so a later click does not depend on the list this
        // loop walks.
        connect(save, &QAbstractButton::clicked, this, [this, var] { this->save(var); });
        row->addWidget(save);
        col->addLayout(row);
        auto* error =
            vantorLabel(QString(), VantorTheme::uiFont(13, 500), palette::danger(), block);
        error->setObjectName(QStringLiteral("varError:") + env);
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        error->hide();
        col->addWidget(error);
        // One label per block, so a name that occurs twice has two labels, and save() shows or
        // hides both.
        _errors[env].append(error);
        _list->insertWidget(at++, block);
    }
    const QStringList others = _state.otherKeys();
    if (!others.isEmpty()) {
        auto* label =
            vantorLabel(QStringLiteral("Other keys in .env"), TextSlot::MediumTitle, content);
        label->setObjectName(QStringLiteral("otherKeysHeading"));
        _list->insertWidget(at++, label);
        for (const QString& key : others) {
            auto* block = new QWidget(content);
            block->setObjectName(QStringLiteral("otherKey:") + key);
            auto* col = new QVBoxLayout(block);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(2);
            auto* name = vantorLabel(outside(key), TextSlot::MediumBody, block);
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            col->addWidget(name);
            // Read-only here, so shown as any outside line; the fields above stay editable.
            auto* value = vantorLabel(outside(_state.env().value(key).value_or(QString())),
                                      VantorTheme::monospaceFont(12), palette::mutedText(), block);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setWordWrap(true);
            col->addWidget(value);
            _list->insertWidget(at++, block);
        }
    }
    // Has to follow the inserts, because it looks the widgets up among the tab's children.
    applyPermissions();
}

void VarsTab::setPermissions(VantorPermissions held) {
    // Stored as well as applied: if this is called before the load ends there are no fields yet,
    // and build() applies the stored value later.
    _held = std::move(held);
    applyPermissions();
}

void VarsTab::applyPermissions() {
    using permission_gate::gate;
    // Widgets are matched by object name alone. If a name changes in build() or buildImage() and
    // not here, that widget silently drops out of the permission check.
    for (QWidget* w : findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.startsWith(QLatin1String("varField:")) ||
            name.startsWith(QLatin1String("varSave:")))
            gate(w, _held, "startup.update", "change startup variables");
        else if (name == QLatin1String("dockerImage"))
            gate(w, _held, "startup.docker-image", "choose the server's image");
    }
}

void VarsTab::save(const VantorVariable& var) {
    // Any field of the name will do, as twins hold the same text. A variable without a field, or
    // one that is not editable, is dropped without a message.
    VantorField* f = field(var.envVariable());
    if (f == nullptr || !var.editable())
        return;
    // A copy for the callbacks, which run after this call has returned and cannot rely on `var`
    // still being there.
    const QString env = var.envVariable();
    // Exactly as it stands: spaces around a value are part of it.
    runTask(
        this, _api.setVariable(_server.identifier(), env, f->text()),
        [this, env] {
            for (QLabel* error : _errors.value(env))
                error->hide();
            // The alert runs as a task of its own and is not awaited, so settled() does not depend
            // on the user closing it.
            runTask(this, vantorAlert(this, outside(env).in(QStringLiteral("Saved %1"))));
            Q_EMIT settled();
        },
        [this, env](const std::exception_ptr& failure) {
            // Said where the value was typed; the field keeps it for another try.
            const QString why = cleanErr(failure);
            for (QLabel* error : _errors.value(env)) {
                error->setText(why);
                error->show();
            }
            Q_EMIT settled();
        });
}

void VarsTab::buildImage(QWidget* content, int& at) {
    // This return also protects the last branch below: when _image is empty there, _images has at
    // least one entry, so front() is valid.
    if (_image.isEmpty() && _images.isEmpty())
        return;
    auto* block = new QWidget(content);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(vantorLabel(QStringLiteral("Docker image"), TextSlot::MediumTitle, block));
    if (offersImageChoice(_images, _image)) {
        _imageChoice = new QComboBox(block);
        _imageChoice->setObjectName(QStringLiteral("dockerImage"));
        _imageChoice->setFont(VantorTheme::uiFont(14));
        // HexArgb writes the alpha first, as #AARRGGBB, so the hairline and the selection keep
        // their transparency; plain name() gives #RRGGBB without it.
        _imageChoice->setStyleSheet(
            QStringLiteral("QComboBox{background:%1;color:%2;border:1px solid %3;"
                           "border-radius:10px;padding:6px 12px;min-width:220px;}"
                           "QComboBox QAbstractItemView{background:%4;color:%2;"
                           "selection-background-color:%5;border:1px solid %3;}")
                .arg(palette::fieldFill().name(), palette::text().name(),
                     palette::hairline().name(QColor::HexArgb), palette::surface().name(),
                     palette::withAlpha(palette::primary(), 0x55).name(QColor::HexArgb)));
        for (const auto& [label, image] : _images) {
            // The label is what the user reads and the raw image is the item's data. Every lookup
            // goes by the data, so two equal labels would still lead to their own images.
            _imageChoice->addItem(outside(label).shown(), image);
            _imageChoice->setItemData(_imageChoice->count() - 1, outside(image).shown(),
                                      Qt::ToolTipRole);
        }
        // The index is always found, since offersImageChoice() has just matched _image against
        // this list.
        _imageChoice->setCurrentIndex(_imageChoice->findData(_image));
        // activated fires only when the user picks an entry, not on setCurrentIndex(), so putting
        // the old choice back after a refusal sends no new request.
        connect(_imageChoice, &QComboBox::activated, this,
                [this](int index) { chooseImage(_imageChoice->itemData(index).toString()); });
        // The image itself beside its label: the label alone may not say which build it is.
        auto* image = vantorLabel(outside(_image), VantorTheme::monospaceFont(13),
                                  palette::mutedText(), block);
        image->setObjectName(QStringLiteral("dockerImageName"));
        image->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // currentIndexChanged, unlike activated, also fires when code moves the index, so this
        // text follows when a refused choice is put back.
        connect(_imageChoice, &QComboBox::currentIndexChanged, image, [this, image](int index) {
            image->setText(outside(_imageChoice->itemData(index).toString()).shown());
        });
        auto* line = new QHBoxLayout;
        line->setSpacing(14);
        line->addWidget(_imageChoice);
        line->addWidget(image);
        line->addStretch(1);
        col->addLayout(line);
    } else {
        // One image, or one the host set by hand: said, not offered.
        auto* text = vantorLabel(outside(_image.isEmpty() ? _images.front().second : _image),
                                 VantorTheme::monospaceFont(13), palette::mutedText(), block);
        text->setObjectName(QStringLiteral("dockerImageText"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(text);
    }
    _imageNote = vantorLabel(QString(), VantorTheme::uiFont(13), palette::mutedText(), block);
    _imageNote->setObjectName(QStringLiteral("dockerImageNote"));
    _imageNote->setWordWrap(true);
    _imageNote->hide();
    col->addWidget(_imageNote);
    _list->insertWidget(at++, block);
}

void VarsTab::chooseImage(const QString& image) {
    // `image` is the image itself, the item's data, not its label. Picking the current entry again
    // sends nothing, and without a choice on offer there is nothing to change.
    if (_imageChoice == nullptr || image == _image)
        return;
    runTask(
        this, _api.setDockerImage(_server.identifier(), image),
        [this, image] {
            // Updated only once the panel has agreed, so until then _image names the image to
            // return to. It is set before the signal, so handlers meet the new state.
            _image = image;
            Q_EMIT imageChanged(image);
            showImageNote(QStringLiteral("Saved. The server uses this image from its next start."),
                          false);
            Q_EMIT settled();
        },
        [this](const std::exception_ptr& failure) {
            // The choice goes back to what the server still runs in.
            _imageChoice->setCurrentIndex(_imageChoice->findData(_image));
            showImageNote(cleanErr(failure), true);
            Q_EMIT settled();
        });
}

void VarsTab::showImageNote(const QString& text, bool failed) {
    QPalette colours = _imageNote->palette();
    // Set on every call, so a success after a failure turns the note from the danger colour back
    // to the muted one.
    colours.setColor(QPalette::WindowText, failed ? palette::danger() : palette::mutedText());
    _imageNote->setPalette(colours);
    _imageNote->setText(text);
    _imageNote->show();
}
