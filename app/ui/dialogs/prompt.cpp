#include "ui/dialogs/prompt.h"

#include "core/text.h"
#include "ui/controls/link_button.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QPointer>
#include <QVBoxLayout>

namespace dialogs {

QCoro::Task<std::optional<QString>> _prompt(QWidget* context, QString label, QString initial) {
    QPointer<VantorDialog> dialog(new VantorDialog(context, label));
    dialog->setObjectName(QStringLiteral("prompt"));
    auto* field = vantorField(label, dialog);
    field->setObjectName(QStringLiteral("promptField"));
    if (!initial.isEmpty()) {
        field->setText(initial);
        field->selectAll();
    }
    dialog->body()->addWidget(field);
    dialog->addAction(QStringLiteral("Cancel"), QDialog::Rejected)
        ->setObjectName(QStringLiteral("promptCancel"));
    dialog->addAction(QStringLiteral("OK"), QDialog::Accepted)
        ->setObjectName(QStringLiteral("promptOk"));
    field->setFocus();
    const int result = co_await dialog->run();
    // Accepted means the dialog closed through OK and still stands (it goes with its owner, and
    // then the result is Rejected), so the field can be read now.
    std::optional<QString> answer;
    if (dialog && result == QDialog::Accepted)
        answer = trimWhite(field->text());
    if (dialog)
        dialog->deleteLater();
    co_return answer;
}

} // namespace dialogs
