/*
 * Shows a secret in a read-only line and reports under it whether the clipboard took it. One
 * lambda does the copying, first by itself before the dialog opens and then on each click of
 * "Copy". The dialog deletes itself on closing and is not used after run().
 */
#include "ui/dialogs/secret_once.h"

#include "theme.h"
#include "ui/clipboard.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace dialogs {

QCoro::Task<> showSecretOnce(QWidget* owner, QString title, QString secret) {
    QPointer<VantorDialog> dialog(new VantorDialog(owner, title));
    dialog->setObjectName(QStringLiteral("secretOnce"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* note = vantorLabel(QStringLiteral("Save it now: the panel will not show it again."),
                             VantorTheme::uiFont(14), palette::mutedText(), dialog);
    note->setWordWrap(true);
    dialog->body()->addWidget(note);
    auto* text = new QLineEdit(secret, dialog);
    text->setObjectName(QStringLiteral("secretText"));
    text->setReadOnly(true);
    text->setFont(VantorTheme::consoleFont(13));
    text->setAccessibleName(title);
    text->setTextMargins(8, 6, 8, 6);
    // Wide enough to show the secret without scrolling: a text 300 wide needs 340 and gets the
    // minimum of 380, one 420 wide gets 460. The 40 covers the text margins of 8 on each side and
    // leaves some room.
    text->setMinimumWidth(std::max(380, text->fontMetrics().horizontalAdvance(secret) + 40));
    dialog->body()->addWidget(text);
    auto* copyState = vantorLabel(QString(), VantorTheme::uiFont(13), palette::mutedText(), dialog);
    copyState->setObjectName(QStringLiteral("secretCopyState"));
    copyState->setWordWrap(true);
    dialog->body()->addWidget(copyState);
    const auto copy = [text, copyState] {
        try {
            copyToClipboard(text->text());
            copyState->setText(QStringLiteral("Copied to the clipboard."));
        } catch (const std::exception&) {
            copyState->setText(QStringLiteral("The clipboard did not take it: select the text "
                                              "above and copy it by hand."));
            // Selecting the whole text leaves the user just the copy key to press.
            text->setFocus();
            text->selectAll();
        }
    };
    // -1 leaves the dialog open on a click, so the user can copy again before saying that the
    // secret is saved.
    auto* copyButton = dialog->addAction(QStringLiteral("Copy"), -1);
    copyButton->setObjectName(QStringLiteral("secretCopy"));
    QObject::connect(copyButton, &QAbstractButton::clicked, dialog, copy);
    dialog->addAction(QStringLiteral("I have saved it"), QDialog::Accepted)
        ->setObjectName(QStringLiteral("secretSaved"));
    // Called before run(), so the dialog already shows the outcome of the first copy when it
    // opens.
    copy();
    co_await dialog->run();
}

} // namespace dialogs
