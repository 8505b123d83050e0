/*
 * Lays out the page once and afterwards swaps only the widget in _contentArea. A click on a pill
 * reaches selectTab(), which deletes the old content, has makeContent() build the new one and
 * records its position in _shown. Apart from the page, _prompt() is a coroutine that opens a
 * dialog, waits for it to finish and hands the typed text to its caller.
 */
#include "ui/server/server_page.h"

#include "core/json_read.h"
#include "theme.h"
#include "ui/server/console_tab.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

ServerPage::ServerPage(VantorServer server, VantorApi& api, std::function<void()> onBack,
                       QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api), _onBack(std::move(onBack)) {
    setObjectName(QStringLiteral("serverPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 20, 28, 24);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* back = new LinkButton(
        QStringLiteral("← Servers"), palette::secondary(),
        [this] {
            if (_onBack) {
                // Called through the member, the function object could be destroyed while it is
                // still running. Nothing after the call may touch this page.
                auto onBack = _onBack; // the controller may delete this page
                onBack();
            }
        },
        this);
    back->setObjectName(QStringLiteral("serverBack"));
    back->setHorizontalPadding(0); // the arrow lines up with the title below
    header->addWidget(back);
    header->addStretch(1);
    auto* identifier =
        vantorLabel(_server.identifier(), VantorTheme::consoleFont(13), palette::mutedText(), this);
    identifier->setObjectName(QStringLiteral("serverIdentifier"));
    identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(identifier);
    col->addLayout(header);
    col->addSpacing(6);

    auto* title = vantorLabel(_server.name(), TextSlot::MediumHeadline, this);
    title->setObjectName(QStringLiteral("serverTitle"));
    col->addWidget(title);
    col->addSpacing(18);

    _tabs = new PillTabs(
        tabLabels(), _tab, [this](int position) { selectTab(position); }, this);
    _tabs->setObjectName(QStringLiteral("serverTabs"));
    col->addWidget(_tabs);
    col->addSpacing(18);

    _contentArea = new QVBoxLayout;
    _contentArea->setContentsMargins(0, 0, 0, 0);
    col->addLayout(_contentArea, 1);

    _content = makeContent(_tab);
    // Recording the position makes a first click on the Console pill count as the same tab, so the
    // console is not rebuilt.
    _shown = _tab;
    _contentArea->addWidget(_content);
}

// The order is the tab position used everywhere else; "Console" has to stay first because
// makeContent() builds the console for position 0.
QStringList ServerPage::tabLabels() {
    return {QStringLiteral("Console"), QStringLiteral("Files"),     QStringLiteral("Variables"),
            QStringLiteral("Backups"), QStringLiteral("Databases"), QStringLiteral("Network"),
            QStringLiteral("Settings")};
}

// The old content is deleted at once, not later, so this must not be called from code running
// inside that content.
void ServerPage::selectTab(int position) {
    _tab = position;
    _tabs->setIndex(position);
    if (position == _shown)
        return; // the same content, as it is
    // The old content goes for good before the new one starts its own loading.
    delete _content.data();
    _content = makeContent(position);
    _shown = position;
    _contentArea->addWidget(_content);
}

QWidget* ServerPage::makeContent(int position) {
    if (position == 0)
        return new ConsoleTab(_server, _api, this);
    // The other tabs land later; until then their place stays empty.
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("tabPlaceholder"));
    return empty;
}

namespace server_page {

QCoro::Task<std::optional<QString>> _prompt(QWidget* context, QString label) {
    // The dialog may be destroyed while the coroutine is suspended; the QPointer then turns null
    // and the check after the wait skips it.
    QPointer<VantorDialog> dialog(new VantorDialog(context, label));
    dialog->setObjectName(QStringLiteral("prompt"));
    auto* field = vantorField(label, dialog);
    field->setObjectName(QStringLiteral("promptField"));
    dialog->body()->addWidget(field);
    // Read when OK is pressed, so the answer outlives the dialog.
    auto answer = std::make_shared<std::optional<QString>>();
    dialog->addAction(QStringLiteral("Cancel"), QDialog::Rejected)
        ->setObjectName(QStringLiteral("promptCancel"));
    dialog
        ->addAction(QStringLiteral("OK"), QDialog::Accepted,
                    [answer, field] { *answer = trimWhite(field->text()); })
        ->setObjectName(QStringLiteral("promptOk"));
    field->setFocus();
    const int result = co_await dialog->run();
    // deleteLater() leaves the dialog alive until control is back in the event loop, as the
    // coroutine may be resumed from one of the dialog's own signals.
    if (dialog)
        dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // Blank input accepted with OK comes back as an empty string, not as nullopt, so callers can
    // tell it from Cancel.
    co_return *answer;
}

} // namespace server_page
