#include "ui/pages/server/console_tab.h"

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
    : QWidget(parent), _server(std::move(server)), _api(api) {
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

    _connect();
}

ConsoleTab::~ConsoleTab() {
    if (_socket) {
        _socket->close();
        _socket.reset();
    }
    // The pane reads the state, which goes before the children do.
    delete _view;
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

void ConsoleTab::_connect() {
    // A socket that arrives after the tab has closed is dropped unread, which closes it.
    runTask(
        this, _api.console(_server.identifier()),
        [this](std::unique_ptr<ConsoleChannel> socket) {
            if (socket)
                listen(std::move(socket));
        },
        task::ignoreFailure); // no console: the pane keeps waiting
}

void ConsoleTab::listen(std::unique_ptr<ConsoleChannel> socket) {
    _socket = std::move(socket);
    connect(_socket.get(), &ConsoleChannel::textReceived, this, [this](const QString& text) {
        onMessage(console_protocol::decode(QStringView(text)));
    });
    connect(_socket.get(), &ConsoleChannel::bytesReceived, this,
            [this](const QByteArray& bytes) { onMessage(console_protocol::decode(bytes)); });
}

void ConsoleTab::onMessage(const console_protocol::Decoded& message) {
    using Kind = console_protocol::Decoded::Kind;
    switch (message.kind) {
    case Kind::Piece:
        _state.append(message.piece);
        _view->stateChanged();
        break;
    case Kind::AuthSuccess: {
        // The answer to a renewed token asks for nothing: the logs are in the pane already, and
        // asking again would print them a second time.
        const bool renewal = _reauthPending > 0;
        if (renewal)
            --_reauthPending;
        if (!_authenticated || !renewal)
            _socket->sendText(console_protocol::sendLogsMessage());
        _authenticated = true;
        break;
    }
    case Kind::RenewToken:
        if (!_renewing) {
            _renewing = true;
            _renew();
        }
        break;
    case Kind::Status: // the tab shows neither the power state nor the figures
    case Kind::Stats:
    case Kind::Ignore:
        break;
    }
}

void ConsoleTab::_renew() {
    auto renewed = [this](ConsoleCredentials fresh) {
        _renewing = false;
        if (!_socket || fresh.token.isEmpty())
            return;
        ++_reauthPending;
        _socket->sendText(console_protocol::authMessage(fresh.token));
    };
    // A failed fetch sends nothing: the next warning or rejection tries again.
    runTask(this, _api.consoleCredentials(_server.identifier()), renewed,
            [this](const std::exception_ptr&) { _renewing = false; });
}

void ConsoleTab::sendCommand() {
    const QString line = trimWhite(_command->text());
    if (line.isEmpty())
        return;
    _command->clear();
    runTask(
        this, _api.command(_server.identifier(), line), [] {}, task::ignoreFailure);
}

void ConsoleTab::power(const QString& signal) {
    runTask(
        this, _api.power(_server.identifier(), signal), [] {}, task::ignoreFailure);
}
