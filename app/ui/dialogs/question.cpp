/*
 * Asks one yes-or-no question in a VantorDialog and maps the result code to a bool, so that
 * everything but Accepted counts as no.
 */
#include "ui/dialogs/question.h"

#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace dialogs {

QCoro::Task<bool> ask(QWidget* owner, QString message, QString confirm) {
    QPointer<VantorDialog> dialog(new VantorDialog(owner, QStringLiteral("Vantor Hosting")));
    dialog->setObjectName(QStringLiteral("question"));
    auto* text = vantorLabel(message, VantorTheme::uiFont(14), palette::mutedText());
    text->setObjectName(QStringLiteral("questionMessage"));
    text->setWordWrap(true);
    dialog->body()->addWidget(text);
    dialog->addAction(QStringLiteral("Cancel"), QDialog::Rejected)
        ->setObjectName(QStringLiteral("questionCancel"));
    dialog->addAction(confirm, QDialog::Accepted)->setObjectName(QStringLiteral("questionConfirm"));
    const int result = co_await dialog->run();
    // The pointer is null when the dialog went with its owner during the wait. run() gave Rejected
    // in that case, so the answer is still false.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace dialogs
