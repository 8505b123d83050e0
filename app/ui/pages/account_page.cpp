/*
 * Builds the account page as one scrolling column and runs each request to the panel as a task
 * started from the page. Key data goes one way: load fetches the list, its callbacks write the
 * keys or the failure into _state, and present rebuilds the rows from that. Creating or deleting a
 * key therefore ends in another load instead of touching the rows. Password and e-mail changes
 * leave the key list alone and report through a message or a line under the fields.
 */
#include "ui/pages/account_page.h"

#include "core/address_list.h"
#include "core/errors.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/retire.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"
#include "ui/dialogs/secret_once.h"
#include "ui/pages/ssh_keys_section.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The outcome is always said, and the flow ends only once the message has been closed.
QCoro::Task<> changeAndTell(QPointer<QWidget> page, VantorApi* api, QString current,
                            QString password) {
    // Holds the success text unless the request throws, so a single alert below serves both
    // outcomes.
    QString message = QStringLiteral("Password updated.");
    try {
        co_await api->changePassword(current, password);
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the handler only stores the text and the
        // alert is awaited after it.
        message = cleanErr(std::current_exception());
    }
    // The page can be destroyed while the request is pending. The QPointer is then null, and the
    // flow ends without a message.
    if (page)
        co_await vantorAlert(page, message);
}

// Yields false when the user declines and true once the panel has deleted the key; a failed
// request leaves as an exception for the caller's failure callback. The strings are taken by value
// because the coroutine is suspended during the dialog and the request, and needs copies of its
// own for that time.
QCoro::Task<bool> askAndDelete(QWidget* owner, VantorApi* api, QString identifier,
                               QString description) {
    const bool yes = co_await dialogs::confirm(
        owner, outside(description).in(QStringLiteral("Delete API key %1?")),
        QStringLiteral("Programs using this key lose their access."), QStringLiteral("Delete"));
    if (!yes)
        co_return false;
    co_await api->deleteApiKey(identifier);
    co_return true;
}

QLabel* heading(const QString& text, TextSlot slot, QWidget* parent) {
    return vantorLabel(text, slot, parent);
}

} // namespace

AccountPage::AccountPage(VantorApi& api, QWidget* parent) : QWidget(parent), _api(api) {
    setObjectName(QStringLiteral("accountPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width up to its maximum of 680: a 1000 pixel viewport
    // gives it 680, a 500 pixel one gives 500 if its minimum size allows. With the horizontal bar
    // off, long text has to wrap instead.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    content->setMaximumWidth(680);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(28, 24, 28, 24);
    col->setSpacing(12);

    col->addWidget(heading(QStringLiteral("Account"), TextSlot::MediumHeadline, content));
    _identity =
        vantorLabel(identityLine(_api), VantorTheme::uiFont(14), palette::mutedText(), content);
    _identity->setObjectName(QStringLiteral("identityLine"));
    _identity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(_identity);
    col->addSpacing(14);

    col->addWidget(heading(QStringLiteral("Change password"), TextSlot::MediumTitle, content));
    _current = vantorField(QStringLiteral("Current password"), content);
    _current->setObjectName(QStringLiteral("currentPassword"));
    _current->setEchoMode(QLineEdit::Password);
    col->addWidget(_current);
    _new = vantorField(QStringLiteral("New password"), content);
    _new->setObjectName(QStringLiteral("newPassword"));
    _new->setEchoMode(QLineEdit::Password);
    col->addWidget(_new);
    _update = new VantorBtn(QStringLiteral("Update password"), false, content);
    _update->setObjectName(QStringLiteral("updatePassword"));
    connect(_update, &QAbstractButton::clicked, this, &AccountPage::changePassword);
    col->addWidget(_update);
    col->addSpacing(14);

    col->addWidget(
        heading(QStringLiteral("Change e-mail address"), TextSlot::MediumTitle, content));
    _email = vantorField(QStringLiteral("New e-mail address"), content);
    _email->setObjectName(QStringLiteral("newEmail"));
    // The field refuses typed text beyond 191 characters and cuts longer pasted text to that
    // length.
    _email->setMaxLength(191);
    col->addWidget(_email);
    _emailPassword = vantorField(QStringLiteral("Current password"), content);
    _emailPassword->setObjectName(QStringLiteral("emailPassword"));
    _emailPassword->setEchoMode(QLineEdit::Password);
    col->addWidget(_emailPassword);
    _emailError = vantorLabel(QString(), VantorTheme::uiFont(13), palette::danger(), content);
    _emailError->setObjectName(QStringLiteral("emailError"));
    _emailError->setWordWrap(true);
    // A hidden widget takes no room in a layout, so the column stays closed up here until there is
    // an error to show.
    _emailError->hide();
    col->addWidget(_emailError);
    auto* changeEmail = new VantorBtn(QStringLiteral("Change e-mail"), false, content);
    changeEmail->setObjectName(QStringLiteral("changeEmail"));
    connect(changeEmail, &QAbstractButton::clicked, this, &AccountPage::changeEmail);
    col->addWidget(changeEmail);
    col->addSpacing(14);

    col->addWidget(heading(QStringLiteral("API keys"), TextSlot::MediumTitle, content));
    _description = vantorField(QStringLiteral("Key description"), content);
    _description->setObjectName(QStringLiteral("keyDescription"));
    // Only a starting value: the user can edit it, and createKey sends whatever stands here,
    // trimmed.
    _description->setText(QStringLiteral("Vantor Hosting desktop"));
    col->addWidget(_description);
    _allowed = new QPlainTextEdit(content);
    _allowed->setObjectName(QStringLiteral("keyAllowedIps"));
    _allowed->setPlaceholderText(
        QStringLiteral("Only from these addresses (optional): one IP address or range per line"));
    _allowed->setAccessibleName(QStringLiteral("Allowed addresses"));
    // Without this, Tab would type a tab character into the list and keyboard users could not move
    // on to the button.
    _allowed->setTabChangesFocus(true);
    _allowed->setFixedHeight(76);
    giveFieldLook(_allowed);
    col->addWidget(_allowed);
    _allowedError = vantorLabel(QString(), VantorTheme::uiFont(13), palette::danger(), content);
    _allowedError->setObjectName(QStringLiteral("keyAllowedError"));
    _allowedError->setWordWrap(true);
    _allowedError->hide();
    col->addWidget(_allowedError);
    auto* create = new VantorBtn(QStringLiteral("Create API key"), false, content);
    create->setObjectName(QStringLiteral("createKey"));
    connect(create, &QAbstractButton::clicked, this, &AccountPage::createKey);
    col->addWidget(create);
    // The rows get a layout of their own so that present can empty it completely without
    // disturbing the rest of the column.
    _keys = new QVBoxLayout;
    _keys->setContentsMargins(0, 10, 0, 0); // clear of the button's glow
    _keys->setSpacing(10);
    col->addLayout(_keys);
    _error = vantorLabel(QString(), VantorTheme::uiFont(13), palette::danger(), content);
    _error->setObjectName(QStringLiteral("keyError"));
    _error->setWordWrap(true);
    _error->hide();
    col->addWidget(_error);
    col->addSpacing(14);
    col->addWidget(new SshKeysSection(_api, content));
    // This stretch has to stay the last item of the column, since addSection finds its place by
    // counting back from the end.
    col->addStretch(1);
    _column = col;

    // The scroll area takes ownership of the content. Qt wants the content's layout in place
    // before this call.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Started last because its callbacks lead to present, which uses _keys and _error.
    load();
}

QString AccountPage::identityLine(const VantorApi& api) {
    // Each part alone: a name that runs right to left stays fenced off from the user name.
    if (const auto& account = api.account())
        return outside(account->name()).shown() + QStringLiteral(" · ") +
               outside(account->username()).shown() + QLatin1Char('\n') +
               outside(api.email()).shown();
    return outside(api.email()).shown();
}

// Reads the rows back from the layout, so they come in the order of _state.keys as present last
// laid them out. Items without a widget, or with one of another type, fail the cast and are
// skipped.
QList<ListRow*> AccountPage::keyRows() const {
    QList<ListRow*> rows;
    for (int i = 0; i < _keys->count(); ++i)
        if (auto* row = qobject_cast<ListRow*>(_keys->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

void AccountPage::load() {
    runTask(
        this, _api.apiKeys(),
        [this](std::vector<VantorApiKey> keys) {
            // A later success leaves an earlier failure's line standing.
            _state.keys = std::move(keys);
            present();
        },
        [this](const std::exception_ptr& failure) {
            // _state.keys is left as it was, so the rows of the last successful load stay visible
            // above the error line.
            _state.error = cleanErr(failure);
            present();
        });
}

// Rebuilds all rows from _state instead of comparing old and new, so any change to the keys or the
// error needs a call to this to become visible.
void AccountPage::present() {
    while (QLayoutItem* item = _keys->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, and deleting the item leaves the
        // widget alive. The widget is therefore retired separately, while the item can still be
        // asked for it.
        retire(item->widget());
        delete item;
    }
    for (const VantorApiKey& key : _state.keys) {
        auto* row = new ListRow(outside(key.description()), outside(key.identifier()).shown(),
                                palette::mutedText());
        row->setObjectName(QStringLiteral("keyRow"));
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Delete API key"), row);
        bin->setObjectName(QStringLiteral("keyDelete"));
        // The key is captured by value: the loop's reference points into _state.keys, which the
        // next load replaces while this row may still be clickable.
        connect(bin, &QAbstractButton::clicked, this, [this, key] { remove(key); });
        row->addTrailing(bin);
        _keys->addWidget(row);
    }
    _error->setText(_state.error);
    _error->setVisible(!_state.error.isEmpty());
}

// Flag and button change together, so the guard in changePassword and what the button shows agree.
// Only the password change uses them.
void AccountPage::setBusy(bool busy) {
    _state.busy = busy;
    _update->setBusy(busy);
}

void AccountPage::changePassword() {
    if (_state.busy)
        return;
    // Set before the task starts, so a second click is ignored until the outcome message has been
    // closed. changeAndTell turns a failed request into message text, so the completion callback
    // below also lifts the busy state after a failure.
    setBusy(true);
    // Sent exactly as typed: the panel's rules decide.
    runTask(this, changeAndTell(this, &_api, _current->text(), _new->text()),
            [this] { setBusy(false); });
}

void AccountPage::changeEmail() {
    // An earlier attempt's error goes away at once instead of standing beside the new request.
    _emailError->hide();
    runTask(
        this, _api.changeEmail(_email->text(), _emailPassword->text()),
        [this] {
            // Cleared on success only; after a failure both fields keep their text so the user can
            // correct it and try again.
            _emailPassword->clear();
            _email->clear();
            _identity->setText(identityLine(_api));
            runTask(this, vantorAlert(this, QStringLiteral("E-mail address changed.")));
        },
        [this](const std::exception_ptr& failure) {
            _emailError->setText(outsideLine(cleanErr(failure)));
            _emailError->show();
        });
}

void AccountPage::createKey() {
    const address_list::Parsed allowed = address_list::parse(_allowed->toPlainText());
    // Runs for valid input too: an empty problem clears and hides the message of an earlier
    // attempt. With a problem, nothing is sent.
    _allowedError->setText(allowed.problem);
    _allowedError->setVisible(!allowed.problem.isEmpty());
    if (!allowed.problem.isEmpty())
        return;
    runTask(
        this, _api.createApiKey(trimWhite(_description->text()), allowed.entries),
        [this](const VantorApiKey& key) {
            _allowed->clear();
            // The new key reaches the list through this reload; the token is taken from the reply
            // instead, as the list does not carry it.
            load();
            // The panel shows the secret this once: it stays on screen until the user has it.
            if (key.token() && !key.token()->isEmpty())
                runTask(this,
                        dialogs::showSecretOnce(this, QStringLiteral("New API key"), *key.token()));
        },
        [this](const std::exception_ptr& failure) {
            // The panel's word on an address goes beside the list, the rest in a dialog.
            try {
                // An exception_ptr can be examined only by throwing it again. Anything but a
                // ValidationError is swallowed by the last handler and goes on to the dialog.
                std::rethrow_exception(failure);
            } catch (const ValidationError& e) {
                // The prefix test accepts the field itself and keys for single entries, such as
                // "allowed_ips.0". The first match is shown and ends the handling; a validation
                // error about other fields only falls through to the dialog.
                for (auto it = e.fields().cbegin(); it != e.fields().cend(); ++it)
                    if (it.key().startsWith(QLatin1String("allowed_ips"))) {
                        _allowedError->setText(outsideLine(it.value()));
                        _allowedError->show();
                        return;
                    }
            } catch (...) {
            }
            dialogs::reportFailure(this, failure);
        });
}

void AccountPage::addSection(QWidget* section) {
    // Before the closing stretch, after a gap like the other sections'.
    _column->insertSpacing(_column->count() - 1, 14);
    // The count is read again because the spacing has just raised it. With 20 items and the
    // stretch at 19, the gap goes to 19 and moves the stretch to 20; the section then goes to 20
    // and the stretch ends at 21.
    _column->insertWidget(_column->count() - 1, section);
}

void AccountPage::remove(const VantorApiKey& key) {
    runTask(
        this, askAndDelete(this, &_api, key.identifier(), key.description()),
        [this](bool deleted) {
            // False means the user declined, so nothing changed and the list needs no reload.
            if (deleted)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}
