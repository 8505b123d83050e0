#include "ui/pages/server/vars_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icons.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/pages/server/load_error.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

VarsTab::VarsTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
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
    _list->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    runTask(this, load());
}

VantorField* VarsTab::field(const QString& envVariable) const {
    const auto it = _fields.find(envVariable);
    return it == _fields.end() || it->isEmpty() ? nullptr : it->first();
}

QCoro::Task<> VarsTab::load() {
    QPointer<VarsTab> self(this);
    std::vector<VantorVariable> vars;
    try {
        vars = co_await _api.variables(_server.identifier());
    } catch (...) {
        // Without variables there is nothing to fill: the tab says why and the file stays unread.
        if (self) {
            showLoadError(_loadError, QStringLiteral("The startup variables"),
                          std::current_exception());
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
    _state.setVars(std::move(vars));
    _state.setEnv(std::move(env));
    build();
    _loaded = true;
    Q_EMIT settled();
}

void VarsTab::build() {
    auto* content = _list->parentWidget();
    int at = 0;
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
        field->setObjectName(QStringLiteral("varField:") + env);
        field->setText(_state.startValue(env));
        field->setEnabled(var.editable());
        if (const std::optional<QString> value = _state.envValueFor(var)) {
            QAction* fill = field->addAction(fillIcon, QLineEdit::TrailingPosition);
            fill->setObjectName(QStringLiteral("varFill:") + env);
            fill->setToolTip(QStringLiteral("Fill from .env"));
            fill->setEnabled(var.editable());
            connect(fill, &QAction::triggered, field,
                    [field, text = *value] { field->setText(text); });
        }
        // Variables of one name share one field: what is typed in one shows in the others.
        for (VantorField* twin : _fields.value(env)) {
            connect(field, &QLineEdit::textChanged, twin, [twin](const QString& text) {
                if (twin->text() != text)
                    twin->setText(text);
            });
            connect(twin, &QLineEdit::textChanged, field, [field](const QString& text) {
                if (field->text() != text)
                    field->setText(text);
            });
        }
        _fields[env].append(field);
        row->addWidget(field, 1);
        auto* save = new LinkButton(QStringLiteral("Save"), palette::secondary(), block);
        save->setObjectName(QStringLiteral("varSave:") + env);
        save->setEnabled(var.editable());
        connect(save, &QAbstractButton::clicked, this, [this, var] { this->save(var); });
        row->addWidget(save);
        col->addLayout(row);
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
}

void VarsTab::save(const VantorVariable& var) {
    VantorField* f = field(var.envVariable());
    if (f == nullptr || !var.editable())
        return;
    const QString env = var.envVariable();
    // Exactly as it stands: spaces around a value are part of it.
    runTask(
        this, _api.setVariable(_server.identifier(), env, f->text()),
        [this, env] {
            runTask(this, vantorAlert(this, outside(env).in(QStringLiteral("Saved %1"))));
            Q_EMIT settled();
        },
        [this](const std::exception_ptr&) { Q_EMIT settled(); });
}
