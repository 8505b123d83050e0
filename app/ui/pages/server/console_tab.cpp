/*
 * Builds the console pane of one server and ties three inputs to it: signals from the shared
 * session, the user's clicks and keys, and permission changes. Output is appended to _state first
 * and the view is told after; connection and power news is stored in fields, from which the texts,
 * buttons and placeholder are worked out afresh. Commands and power signals go out as asynchronous
 * tasks whose failures end in showError(). The constructor builds the widgets before it connects
 * the session, because the handlers use them, and asks for the log last.
 */
#include "ui/pages/server/console_tab.h"

#include "core/console_session.h"
#include "core/kill_question.h"
#include "core/live_servers.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/confirm.h"
#include "ui/pages/server/console_view.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Keeps the send button at the end of the command field's box.
class TrailingButton : public QObject {
public:
    // The field is the filter's parent, so both go together. The text margin reserves the button's
    // width, or long input would run beneath it, and the first placing is done by hand because the
    // field may already have its size.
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
        // right() is the last pixel inside the box. In a box 200 wide starting at 0, a button 24
        // wide goes to x = 199 - 24 - 3 = 172 and leaves four pixels free, the same four the text
        // margin adds.
        _button->setGeometry(box.right() - size.width() - 3,
                             box.top() + (box.height() - size.height()) / 2, size.width(),
                             size.height());
    }

    QWidget* _button;
};

// The dot takes the colours of the server states, but it tells of the connection.
QString orbStateFor(ConsoleConnection::Phase phase) {
    switch (phase) {
    case ConsoleConnection::Phase::Connected:
        return QStringLiteral("running");
    case ConsoleConnection::Phase::Failed:
        return QStringLiteral("offline");
    default:
        return QStringLiteral("starting");
    }
}

QString connectionWord(ConsoleConnection::Phase phase) {
    switch (phase) {
    case ConsoleConnection::Phase::Connected:
        return QStringLiteral("Connected");
    case ConsoleConnection::Phase::Reconnecting:
        return QStringLiteral("Reconnecting");
    case ConsoleConnection::Phase::Failed:
        return QStringLiteral("Unavailable");
    default:
        return QStringLiteral("Connecting");
    }
}

} // namespace

// Members are initialised in the order the header declares them: _server comes before _session and
// _history, which read the identifier from it because the parameter has been moved from.
ConsoleTab::ConsoleTab(VantorServer server, LiveServers& live, QWidget* parent)
    : QWidget(parent),
      _server(std::move(server)),
      _live(live),
      _session(live.console(_server.identifier())),
      _history(live.api().host(), _server.identifier()) {
    setObjectName(QStringLiteral("consoleTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    auto* powerRow = new QHBoxLayout;
    powerRow->setSpacing(8);
    struct PowerButton {
        const char* _name;
        QString _label;
        QColor _color;
        QString _signal;
        Pwr** _slot;
    };
    const PowerButton buttons[] = {
        {"powerStart", QStringLiteral("Start"), palette::running(), QStringLiteral("start"),
         &_start},
        {"powerRestart", QStringLiteral("Restart"), palette::secondary(), QStringLiteral("restart"),
         &_restart},
        {"powerStop", QStringLiteral("Stop"), palette::danger(), QStringLiteral("stop"), &_stop},
        {"powerKill", QStringLiteral("Kill"), palette::transition(), QStringLiteral("kill"),
         &_kill},
    };
    // The signal is captured by value, as the table dies with the constructor. Filling the slots
    // here is what lets setPowerState() reach the buttons later.
    for (const PowerButton& b : buttons) {
        auto* button = new Pwr(b._label, b._color, this);
        button->setObjectName(QLatin1String(b._name));
        connect(button, &QAbstractButton::clicked, this,
                [this, signal = b._signal] { power(signal); });
        powerRow->addWidget(button);
        *b._slot = button;
    }
    powerRow->addStretch(1);
    auto* save = new LinkButton(QStringLiteral("Save output\u2026"), palette::secondary(), this);
    save->setObjectName(QStringLiteral("saveOutput"));
    connect(save, &QAbstractButton::clicked, this, &ConsoleTab::chooseSaveFile);
    powerRow->addWidget(save);
    auto* caption = vantorLabel(QStringLiteral("backup · logs · power"), VantorTheme::uiFont(12),
                                palette::mutedText(), this);
    caption->setObjectName(QStringLiteral("consoleCaption"));
    powerRow->addWidget(caption);
    col->addLayout(powerRow);

    // Find: hidden until Ctrl+F.
    _findBar = new QWidget(this);
    _findBar->setObjectName(QStringLiteral("findBar"));
    auto* findRow = new QHBoxLayout(_findBar);
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->setSpacing(8);
    _findField = new QLineEdit(_findBar);
    _findField->setObjectName(QStringLiteral("findField"));
    _findField->setPlaceholderText(QStringLiteral("Find in output"));
    _findField->setFont(VantorTheme::uiFont(13));
    _findField->setStyleSheet(
        QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                       "padding:4px 8px;}")
            .arg(palette::fieldFill().name(), palette::text().name(),
                 palette::withAlpha(palette::primary(), 0x99).name(QColor::HexArgb)));
    // Lets eventFilter() see Enter and Escape before the line edit does.
    _findField->installEventFilter(this);
    findRow->addWidget(_findField, 1);
    _findCount = vantorLabel(QString(), VantorTheme::uiFont(12), palette::mutedText(), _findBar);
    _findCount->setObjectName(QStringLiteral("findCount"));
    findRow->addWidget(_findCount);
    auto* previous =
        new LinkButton(QStringLiteral("\u2191 Previous"), palette::secondary(), _findBar);
    previous->setObjectName(QStringLiteral("findPrevious"));
    connect(previous, &QAbstractButton::clicked, this, [this] { findStep(true); });
    findRow->addWidget(previous);
    auto* next = new LinkButton(QStringLiteral("\u2193 Next"), palette::secondary(), _findBar);
    next->setObjectName(QStringLiteral("findNext"));
    connect(next, &QAbstractButton::clicked, this, [this] { findStep(false); });
    findRow->addWidget(next);
    auto* closeFind = new LinkButton(QStringLiteral("Close"), palette::mutedText(), _findBar);
    closeFind->setObjectName(QStringLiteral("findClose"));
    connect(closeFind, &QAbstractButton::clicked, this, [this] {
        _findBar->hide();
        _view->clearFind();
        _command->setFocus();
    });
    findRow->addWidget(closeFind);
    connect(_findField, &QLineEdit::textChanged, this, [this] { findStep(false, true); });
    _findBar->hide();
    col->addWidget(_findBar);
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    // Ctrl+F counts only while the focus is in this tab or one of its children, so other pages can
    // use the same key.
    findKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findKey, &QShortcut::activated, this, &ConsoleTab::openFind);

    _view = new ConsoleView(_state, this);
    _view->setObjectName(QStringLiteral("consoleView"));
    col->addWidget(_view, 1);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    _statusOrb = new StatusOrb(QStringLiteral("starting"), this);
    _statusOrb->setObjectName(QStringLiteral("consoleConnection"));
    _statusOrb->setAccessibleName(QStringLiteral("Console connection"));
    statusRow->addWidget(_statusOrb);
    _status = vantorLabel(QString(), VantorTheme::uiFont(12), palette::mutedText(), this);
    _status->setObjectName(QStringLiteral("consoleStatus"));
    statusRow->addWidget(_status, 1);
    _retry = new LinkButton(QStringLiteral("Retry"), palette::secondary(), this);
    _retry->setObjectName(QStringLiteral("consoleRetry"));
    _retry->hide();
    connect(_retry, &QAbstractButton::clicked, this, [this] { _session->retry(); });
    statusRow->addWidget(_retry);
    col->addLayout(statusRow);

    _command = vantorField(QStringLiteral("Send command"), this);
    _command->setObjectName(QStringLiteral("commandField"));
    _command->setFont(VantorTheme::monospaceFont(14));
    auto* send = new IconBtn(QStringLiteral("send"), palette::secondary(),
                             QStringLiteral("Send command"), _command);
    send->setObjectName(QStringLiteral("commandSend"));
    connect(send, &QAbstractButton::clicked, this, &ConsoleTab::sendCommand);
    new TrailingButton(_command, send);
    connect(_command, &QLineEdit::returnPressed, this, &ConsoleTab::sendCommand);
    // Typing ends the walk through the history; text put in by the arrow keys must not, which is
    // what _settingText tells apart.
    connect(_command, &QLineEdit::textEdited, this, [this] {
        if (!_settingText)
            _history.resetWalk();
    });
    _command->installEventFilter(this);
    col->addWidget(_command);
    _error = vantorLabel(QString(), VantorTheme::uiFont(12), palette::danger(), this);
    _error->setObjectName(QStringLiteral("commandError"));
    _error->setWordWrap(true);
    _error->hide();
    col->addWidget(_error);

    _countdown.setInterval(1000);
    connect(&_countdown, &QTimer::timeout, this, &ConsoleTab::updateStatusText);

    ConsoleSession* session = _session.get();
    // The piece has to be in _state before the view is told, as the view reads it from there.
    connect(session, &ConsoleSession::output, this, [this](const QString& piece) {
        _state.append(piece);
        _view->stateChanged();
    });
    connect(session, &ConsoleSession::connectionChanged, this, &ConsoleTab::showConnection);
    connect(session, &ConsoleSession::statusChanged, this, &ConsoleTab::setPowerState);
    // The daemon's words: shown as any outside line.
    connect(session, &ConsoleSession::notice, this,
            [this](const QString& message) { showError(outside(message).shown()); });
    // Signals report later changes, so what the session and the owner know already is shown by
    // hand. This comes after the connects and the widgets, and before the replay, whose output
    // needs the handler above.
    showConnection(session->connection());
    if (const QString state = live.state(_server.identifier()); !state.isEmpty())
        setPowerState(state);
    // A connection already up has shown its log to others: the tab starts empty and asks again.
    session->replayLog();
}

ConsoleTab::~ConsoleTab() {
    // Nothing more reaches the tab; the connection closes if the tab was its last holder.
    _session->disconnect(this);
    // The pane reads the state, which goes before the children do.
    delete _view;
}

bool ConsoleTab::hasSocket() const {
    return _session->hasSocket();
}

QString ConsoleTab::errorText() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would be false also while
    // the whole tab is out of sight, and the text would seem to be gone.
    return _error->isHidden() ? QString() : _error->text();
}

QString ConsoleTab::statusText() const {
    return _status->text();
}

void ConsoleTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing goes to the console at once, rather than to the first control in tab order. Done
    // on showing: moving into another window drops a focus set earlier.
    if (!_focused) {
        // Set once and not cleared, so coming back to the tab later leaves the focus to the user.
        _focused = true;
        _command->setFocus();
    }
}

bool ConsoleTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == _command && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        // The history gets the field's present text with each step. The flag is up just for
        // setText(), and returning true keeps the key from the field.
        const QString text = key->key() == Qt::Key_Up ? _history.older(_command->text())
                                                      : _history.newer(_command->text());
        _settingText = true;
        _command->setText(text);
        _settingText = false;
        return true;
    }
    if (watched == _findField) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findStep(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // The same three steps as the Close button; a change to one belongs in both.
            _findBar->hide();
            _view->clearFind();
            _command->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An empty text takes the label out of the layout, so showError({}) is the way to clear an old
// message.
void ConsoleTab::showError(const QString& text) {
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// The permission is tested here too because setPermissions() makes the field read-only but does
// not touch the send button. White space alone sends nothing and stays in the field.
void ConsoleTab::sendCommand() {
    const QString line = trimWhite(_command->text());
    if (line.isEmpty() || !_held.allows(QStringLiteral("control.console")))
        return;
    // The field is emptied before the answer is known, so `line` is kept for the error handler.
    // The history takes the command whether or not it succeeds.
    _command->clear();
    showError({});
    _history.add(line);
    runTask(
        this, _live.command(_server.identifier(), line), [] {},
        [this, line](const std::exception_ptr& error) {
            showError(cleanErr(error));
            // The command comes back for another try, unless something new is being typed.
            if (_command->text().isEmpty())
                _command->setText(line);
        });
}

void ConsoleTab::power(const QString& signal) {
    // Kill loses what the game has not saved: asked first, unless the user said not to for
    // this server.
    if (signal == u"kill" &&
        kill_question::asks(_live.api().baseUrl().toString(QUrl::RemoveUserInfo),
                            _server.identifier())) {
        // The answer comes later, so the signal is sent from the callback and power() returns at
        // once.
        runTask(this, askBeforeKill(), [this](bool kill) {
            if (kill)
                sendPower(QStringLiteral("kill"));
        });
        return;
    }
    sendPower(signal);
}

QCoro::Task<bool> ConsoleTab::askBeforeKill() {
    const dialogs::ConfirmAnswer answer = co_await dialogs::confirmWithOption(
        this, outside(_server.name()).in(QStringLiteral("Kill %1?")),
        QStringLiteral("Unsaved world data may be lost."), QStringLiteral("Kill"),
        QStringLiteral("Don't ask again for this server"), QString(), false);
    // A refusal returns before the option is looked at: ticking the box and then cancelling
    // changes nothing.
    if (!answer.yes)
        co_return false;
    if (answer.option) {
        // Address without user info plus identifier, exactly as power() asks for it; any
        // difference would store the answer where it is not looked up. The kill goes ahead even if
        // storing fails.
        const QString problem = kill_question::stopAsking(
            _live.api().baseUrl().toString(QUrl::RemoveUserInfo), _server.identifier());
        if (!problem.isEmpty())
            showError(QStringLiteral("Kill will ask again next time: %1.").arg(problem));
    }
    co_return true;
}

void ConsoleTab::sendPower(const QString& signal) {
    showError({});
    // Success does nothing here: the buttons follow the state that the session reports through
    // statusChanged.
    runTask(
        this, _live.power(_server.identifier(), signal), [] {},
        [this](const std::exception_ptr& error) { showError(cleanErr(error)); });
}

void ConsoleTab::setPowerState(const QString& state) {
    // Kept so that setPermissions() can work out the buttons again without a new report.
    _powerState = state;
    updatePlaceholder();
    // Stop and kill are one permission on the panel.
    const struct {
        Pwr* button;
        const char* signal;
        const char* permission;
    } buttons[] = {{_start, "start", "control.start"},
                   {_restart, "restart", "control.restart"},
                   {_stop, "stop", "control.stop"},
                   {_kill, "kill", "control.stop"}};
    for (const auto& b : buttons) {
        const bool held = _held.allows(QString::fromLatin1(b.permission));
        // A button needs both the permission and a state that allows its signal. Without
        // control.stop, Stop and Kill stay disabled in whatever state and their tooltips say why;
        // a button disabled by the state alone gets no tooltip.
        b.button->setEnabled(held && LiveServers::allows(state, QString::fromLatin1(b.signal)));
        b.button->setToolTip(held ? QString()
                                  : QStringLiteral("You don't have permission to %1 this server.")
                                        .arg(QLatin1String(b.signal)));
    }
}

void ConsoleTab::setPermissions(VantorPermissions held) {
    _held = std::move(held);
    const bool commands = _held.allows(QStringLiteral("control.console"));
    // Read-only, not disabled: the field can still take the focus and its text can be copied.
    _command->setReadOnly(!commands);
    _command->setPlaceholderText(
        commands ? QString() : QStringLiteral("You don't have permission to send commands."));
    // The buttons depend on permission and state together, so a new permission set reruns them
    // with the last state.
    setPowerState(_powerState);
}

void ConsoleTab::showConnection(const ConsoleConnection& connection) {
    // An int because the header only forward-declares ConsoleConnection and cannot name its nested
    // Phase; the readers cast it back.
    _phase = int(connection.phase);
    _statusReason = connection.reason;
    _retryInMs = connection.retryInMs;
    // The time left is _retryInMs minus what _waiting shows, so both must start afresh together.
    _waiting.start();
    _statusOrb->setState(orbStateFor(connection.phase));
    _statusOrb->setAccessibleDescription(connectionWord(connection.phase));
    _retry->setVisible(connection.phase == ConsoleConnection::Phase::Failed);
    // Just the Reconnecting text changes with time, so the timer rests in other phases.
    if (connection.phase == ConsoleConnection::Phase::Reconnecting)
        _countdown.start();
    else
        _countdown.stop();
    updateStatusText();
    updatePlaceholder();
}

// An offline server sends no output and replays no log: waiting would never end.
void ConsoleTab::updatePlaceholder() {
    // Both the connection and the power state feed this, so showConnection() and setPowerState()
    // each call it, whichever news comes first.
    const bool offline = ConsoleConnection::Phase(_phase) == ConsoleConnection::Phase::Connected &&
                         _powerState == u"offline";
    _view->setPlaceholder(offline ? ConsoleState::offlineText() : ConsoleState::waitingText());
}

void ConsoleTab::updateStatusText() {
    using Phase = ConsoleConnection::Phase;
    QString text;
    switch (Phase(_phase)) {
    case Phase::Idle:
    case Phase::Connecting:
        text = QStringLiteral("Connecting to the console\u2026");
        break;
    case Phase::Connected:
        text = QStringLiteral("Connected");
        break;
    case Phase::Reconnecting: {
        // A late tick may find the wait already over; the floor of 0 keeps the count from going
        // negative. Rounding up shows 4200 ms as 5 s and keeps "1 s" until the wait is really
        // over, when the text loses its number.
        const qint64 left = std::max<qint64>(0, _retryInMs - _waiting.elapsed());
        const qint64 seconds = (left + 999) / 1000;
        text = seconds > 0 ? QStringLiteral("Reconnecting in %1 s").arg(seconds)
                           : QStringLiteral("Reconnecting\u2026");
        if (!_statusReason.isEmpty())
            text += QStringLiteral(" \u00b7 ") + outside(_statusReason).shown();
        break;
    }
    case Phase::Failed:
        // A reason may carry the node's close reason or the panel's answer.
        text = QStringLiteral("Console unavailable: ") + outside(_statusReason).shown();
        break;
    }
    _status->setText(text);
}

void ConsoleTab::openFind() {
    _findBar->show();
    _findField->setFocus();
    _findField->selectAll();
}

void ConsoleTab::findStep(bool backwards, bool refine) {
    const QString text = _findField->text();
    // An empty text still goes to the view; it is just the count label that goes blank instead of
    // saying "No matches".
    const int count = _view->find(text, backwards, refine);
    _findCount->setText(text.isEmpty() ? QString()
                        : count == 0   ? QStringLiteral("No matches")
                        : count == 1   ? QStringLiteral("1 match")
                                       : QStringLiteral("%1 matches").arg(count));
}

void ConsoleTab::chooseSaveFile() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Save output"));
    dialog->setObjectName(QStringLiteral("saveOutputDialog"));
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    // fileSelected comes only on acceptance, so cancelling writes nothing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("Text files (*.txt *.log)"));
    dialog->selectFile(_server.identifier() + QStringLiteral("-console.txt"));
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { saveOutput(path); });
    dialog->open();
}

bool ConsoleTab::saveOutput(const QString& path) {
    _view->sync();
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure leaves
    // an older file at that path as it was. The chain stops at the first step that fails, and
    // errorString() then tells of that step.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(_state.plainText().toUtf8()) < 0 ||
        !file.commit()) {
        showError(QStringLiteral("The output could not be saved: ") + file.errorString());
        return false;
    }
    return true;
}
