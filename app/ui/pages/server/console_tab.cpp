#include "ui/pages/server/console_tab.h"

#include "core/console_session.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/pwr.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/server/console_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Keeps the send button at the end of the command field's box.
class TrailingButton : public QObject {
public:
    TrailingButton(VantorField* field, QWidget* button) : QObject(field), _button(button) {
        field->installEventFilter(this);
        const QMargins text = field->textMargins();
        field->setTextMargins(text.left(), 0, button->sizeHint().width() + 4, 0);
        place(field);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            place(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void place(QWidget* field) {
        const QRect box = field->contentsRect();
        const QSize size = _button->sizeHint();
        _button->setGeometry(box.right() - size.width() - 3,
                             box.top() + (box.height() - size.height()) / 2, size.width(),
                             size.height());
    }

    QWidget* _button;
};

} // namespace

ConsoleTab::ConsoleTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent),
      _server(std::move(server)),
      _session(new ConsoleSession(api, _server.identifier(), this)) {
    setObjectName(QStringLiteral("consoleTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    auto* powerRow = new QHBoxLayout;
    powerRow->setSpacing(8);
    struct PowerButton {
        const char* _name;
        QString _label;
        QColor _color;
        QString _signal;
    };
    const PowerButton buttons[] = {
        {"powerStart", QStringLiteral("Start"), palette::running(), QStringLiteral("start")},
        {"powerRestart", QStringLiteral("Restart"), palette::secondary(),
         QStringLiteral("restart")},
        {"powerStop", QStringLiteral("Stop"), palette::danger(), QStringLiteral("stop")},
        {"powerKill", QStringLiteral("Kill"), palette::transition(), QStringLiteral("kill")},
    };
    for (const PowerButton& b : buttons) {
        auto* button = new Pwr(b._label, b._color, this);
        button->setObjectName(QLatin1String(b._name));
        connect(button, &QAbstractButton::clicked, this,
                [this, signal = b._signal] { power(signal); });
        powerRow->addWidget(button);
    }
    powerRow->addStretch(1);
    auto* caption = vantorLabel(QStringLiteral("backup · logs · power"), VantorTheme::uiFont(12),
                                palette::mutedText(), this);
    caption->setObjectName(QStringLiteral("consoleCaption"));
    powerRow->addWidget(caption);
    col->addLayout(powerRow);

    _view = new ConsoleView(_state, this);
    _view->setObjectName(QStringLiteral("consoleView"));
    col->addWidget(_view, 1);

    _command = vantorField(QStringLiteral("Send command"), this);
    _command->setObjectName(QStringLiteral("commandField"));
    _command->setFont(VantorTheme::monospaceFont(14));
    auto* send = new IconBtn(QStringLiteral("send"), palette::secondary(),
                             QStringLiteral("Send command"), _command);
    send->setObjectName(QStringLiteral("commandSend"));
    connect(send, &QAbstractButton::clicked, this, &ConsoleTab::sendCommand);
    new TrailingButton(_command, send);
    connect(_command, &QLineEdit::returnPressed, this, &ConsoleTab::sendCommand);
    col->addWidget(_command);
    setFocusProxy(_command);

    connect(_session, &ConsoleSession::output, this, [this](const QString& piece) {
        _state.append(piece);
        _view->stateChanged();
    });
    _session->start();
}

ConsoleTab::~ConsoleTab() {
    _session->close();
    // The pane reads the state, which goes before the children do.
    delete _view;
}

bool ConsoleTab::hasSocket() const {
    return _session->hasSocket();
}

void ConsoleTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing goes to the console at once, rather than to the first control in tab order. Done
    // on showing: moving into another window drops a focus set earlier.
    if (!_focused) {
        _focused = true;
        _command->setFocus();
    }
}

void ConsoleTab::sendCommand() {
    const QString line = trimWhite(_command->text());
    if (line.isEmpty())
        return;
    _command->clear();
    runTask(
        this, _session->command(line), [] {}, task::ignoreFailure);
}

void ConsoleTab::power(const QString& signal) {
    runTask(
        this, _session->power(signal), [] {}, task::ignoreFailure);
}
