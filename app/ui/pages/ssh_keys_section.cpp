/*
 * Lists the account's SSH keys and lets the user add or remove one. A key typed in or read from a
 * file passes through ssh_keys::prepare(), and add() sends only what that returns. After a
 * successful add or removal load() fetches the list again and present() rebuilds the rows, so the
 * rows are never patched by hand. Trouble with the form goes to _error and trouble with fetching
 * the list to _listError.
 */
#include "ui/pages/ssh_keys_section.h"

#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/retire.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/confirm.h"
#include "ui/dialogs/file_choice.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

SshKeysSection::SshKeysSection(VantorApi& api, QWidget* parent) : QWidget(parent), _api(api) {
    setObjectName(QStringLiteral("sshKeysSection"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(vantorLabel(QStringLiteral("SSH keys"), TextSlot::MediumTitle, this));
    col->addWidget(vantorLabel(QStringLiteral("Sign in to your servers' files over SFTP with a "
                                              "key instead of your password."),
                               TextSlot::SmallBody, this));
    _name = vantorField(QStringLiteral("Key name"), this);
    _name->setObjectName(QStringLiteral("sshKeyName"));
    // The limit also cuts text set from code, so a name taken from a key file is held to 191
    // characters too.
    _name->setMaxLength(191);
    col->addWidget(_name);
    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("sshKeyText"));
    _text->setPlaceholderText(QStringLiteral("Public key: ssh-ed25519 AAAA… you@computer"));
    _text->setAccessibleName(QStringLiteral("Public key"));
    // Tab moves on to the next control instead of typing a tab character into the key.
    _text->setTabChangesFocus(true);
    _text->setFixedHeight(76);
    _text->setFont(VantorTheme::consoleFont(12));
    giveFieldLook(_text);
    col->addWidget(_text);
    _error = errorLine(QStringLiteral("sshKeyError"), this);
    col->addWidget(_error);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    auto* choose = new LinkButton(QStringLiteral("Choose file…"), palette::secondary(), this);
    choose->setObjectName(QStringLiteral("sshKeyChoose"));
    connect(choose, &QAbstractButton::clicked, this, &SshKeysSection::chooseFile);
    actions->addWidget(choose);
    actions->addStretch(1);
    col->addLayout(actions);
    auto* addButton = new VantorBtn(QStringLiteral("Add SSH key"), false, this);
    addButton->setObjectName(QStringLiteral("sshKeyAdd"));
    connect(addButton, &QAbstractButton::clicked, this, &SshKeysSection::add);
    col->addWidget(addButton);
    // The rows have a layout of their own, so present() can empty it without touching the form
    // above.
    _rows = new QVBoxLayout;
    _rows->setContentsMargins(0, 10, 0, 0);
    _rows->setSpacing(10);
    col->addLayout(_rows);
    _listError = errorLine(QStringLiteral("sshListError"), this);
    col->addWidget(_listError);
    // Last, because its callbacks need _rows and _listError.
    load();
}

void SshKeysSection::load() {
    // A failed fetch leaves _keys and the rows as they were and only adds the message beneath
    // them.
    runTask(
        this, _api.sshKeys(),
        [this](std::vector<VantorSshKey> keys) {
            setErrorLine(_listError, {});
            _keys = std::move(keys);
            present();
        },
        [this](const std::exception_ptr& failure) { setErrorLine(_listError, cleanErr(failure)); });
}

void SshKeysSection::present() {
    // takeAt() hands the layout item to the caller, so it is deleted here. The item does not own
    // its widget, which is why that is retired separately.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        retire(item->widget());
        delete item;
    }
    for (const VantorSshKey& key : _keys) {
        // Turned into local time before the date is taken: a key created at 23:30 UTC shows the
        // next day's date at UTC+1. Without a valid time the fingerprint stands alone.
        const QString added =
            key.created().isValid()
                ? QStringLiteral(" \u00B7 added ") +
                      QLocale().toString(key.created().toLocalTime().date(), QLocale::ShortFormat)
                : QString();
        auto* row =
            new ListRow(outside(key.name()), outside(key.shownFingerprint()).shown() + added,
                        palette::mutedText());
        row->setObjectName(QStringLiteral("sshKeyRow"));
        auto* bin = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                QStringLiteral("Remove SSH key"), row);
        bin->setObjectName(QStringLiteral("sshKeyDelete"));
        // The key is copied into the lambda, because load() replaces _keys and a reference into it
        // would dangle.
        connect(bin, &QAbstractButton::clicked, this, [this, key] { remove(key); });
        row->addTrailing(bin);
        _rows->addWidget(row);
    }
}

void SshKeysSection::chooseFile() {
    runTask(this, dialogs::chooseUploads(this), [this](const QStringList& files) {
        if (files.isEmpty())
            return;
        // Only the first chosen file counts. Its size is checked before anything is read, so a
        // huge file never gets into memory; exactly 65536 bytes still passes.
        QFile file(files.first());
        // A public key is a line; anything far larger is not one.
        if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) {
            setErrorLine(_error, QStringLiteral("That file could not be read as a key."));
            return;
        }
        const QString text = QString::fromUtf8(file.readAll());
        const ssh_keys::Prepared prepared = ssh_keys::prepare(text);
        // An empty problem means the key is usable, and passing it on clears the message of an
        // earlier attempt.
        setErrorLine(_error, prepared.problem);
        // A private key is not even shown.
        _text->setPlainText(prepared.problem.isEmpty() ? prepared.key : QString());
        // A name already typed is kept. Otherwise the key's comment is proposed, meaning
        // everything from the third space-separated part to the end of that line: "ssh-ed25519
        // AAAA me@desk" gives "me@desk".
        if (_name->text().trimmed().isEmpty())
            _name->setText(
                text.trimmed().section(QLatin1Char(' '), 2).section(QLatin1Char('\n'), 0, 0));
    });
}

void SshKeysSection::add() {
    // Prepared again even after a file was chosen, since the text may have been typed or edited
    // since.
    const ssh_keys::Prepared prepared = ssh_keys::prepare(_text->toPlainText());
    setErrorLine(_error, prepared.problem);
    if (!prepared.problem.isEmpty())
        return;
    runTask(
        this, _api.addSshKey(_name->text().trimmed(), prepared.key),
        [this](const VantorSshKey&) {
            // Cleared only on success; after a failure the name and key stay for another try.
            _name->clear();
            _text->clear();
            load();
        },
        [this](const std::exception_ptr& failure) { setErrorLine(_error, cleanErr(failure)); });
}

void SshKeysSection::remove(const VantorSshKey& key) {
    // The lambda captures nothing and takes all it needs as parameters. Those are copied into the
    // coroutine and outlive this call, whereas captures would vanish with the lambda when remove()
    // returns.
    auto ask = [](SshKeysSection* section, VantorApi* api, QString name,
                  QString fingerprint) -> QCoro::Task<bool> {
        if (!co_await dialogs::confirm(section,
                                       outside(name).in(QStringLiteral("Remove SSH key %1?")),
                                       QStringLiteral("SFTP sign-ins with this key stop working."),
                                       QStringLiteral("Remove")))
            co_return false;
        // Reached only after a yes. The fingerprint says which key goes, while the name serves
        // just the question; a failure here ends up in the error callback below.
        co_await api->removeSshKey(fingerprint);
        co_return true;
    };
    runTask(
        this, ask(this, &_api, key.name(), key.fingerprint()),
        [this](bool removed) {
            // False means the user declined, so nothing changed and the list is not fetched again.
            if (removed)
                load();
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}
