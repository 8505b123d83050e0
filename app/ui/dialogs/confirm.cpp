/*
 * Builds yes-or-no questions on VantorDialog and turns the result code into a bool or a
 * ConfirmAnswer. confirm() and confirmWithOption() take a dialog from askingDialog(), add the
 * answers and wait in run(). The dialog can be destroyed with its owner during that wait, so both
 * hold it through a QPointer and test it before using it again. confirmStopTransfers() only words
 * a question for confirm(), while reportFailure() goes through vantorAlert().
 */
#include "ui/dialogs/confirm.h"

#include "core/errors.h"
#include "core/task.h"
#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/vantor_check.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace dialogs {

namespace {

// A question's dialog: the question as its title, the line under it, Cancel and the action. Any
// more (an option) goes between the line and the answers.
VantorDialog* askingDialog(QWidget* owner, const QString& title, const QString& text) {
    auto* dialog = new VantorDialog(owner, title);
    dialog->setObjectName(QStringLiteral("confirm"));
    // An empty text adds no label at all, so no blank line or extra spacing is left under the
    // title.
    if (!text.isEmpty()) {
        auto* body = vantorLabel(text, VantorTheme::uiFont(14), palette::mutedText());
        body->setObjectName(QStringLiteral("confirmText"));
        body->setWordWrap(true);
        dialog->body()->addWidget(body);
    }
    return dialog;
}

// The buttons stand in the order they are added. Only the action closes with Accepted, which is
// what the callers test for.
void addAnswers(VantorDialog* dialog, const QString& action) {
    dialog->addAction(QStringLiteral("Cancel"), QDialog::Rejected)
        ->setObjectName(QStringLiteral("confirmCancel"));
    dialog->addAction(action, QDialog::Accepted)->setObjectName(QStringLiteral("confirmAction"));
}

} // namespace

QCoro::Task<bool> confirm(QWidget* owner, QString question, QString text, QString action) {
    QPointer<VantorDialog> dialog(askingDialog(owner, question, text));
    addAnswers(dialog, action);
    const int result = co_await dialog->run();
    // A dialog that went with its owner reports Rejected, so Accepted always means the click.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<ConfirmAnswer> confirmWithOption(QWidget* owner, QString question, QString text,
                                             QString action, QString option, QString optionNote,
                                             bool risky) {
    QPointer<VantorDialog> dialog(askingDialog(owner, question, text));
    auto* box = new VantorCheckBox(option, dialog);
    box->setObjectName(QStringLiteral("confirmOption"));
    dialog->body()->addWidget(box);
    if (!optionNote.isEmpty()) {
        auto* note = vantorLabel(optionNote, VantorTheme::uiFont(13), palette::mutedText());
        note->setObjectName(QStringLiteral("confirmOptionNote"));
        note->setWordWrap(true);
        note->setContentsMargins(26, 0, 0, 0); // under the box's text, not under the box
        dialog->body()->addWidget(note);
        if (risky) {
            // Unticking brings the muted colour back. The note is the connection's context, so the
            // connection ends with it.
            QObject::connect(box, &QCheckBox::toggled, note, [note](bool ticked) {
                setLabelColor(note, ticked ? palette::danger() : palette::mutedText());
            });
        }
    }
    addAnswers(dialog, action);
    const int result = co_await dialog->run();
    ConfirmAnswer answer;
    answer.yes = result == QDialog::Accepted;
    if (dialog) {
        // The box is a child of the dialog, so it may be read only while the dialog stands. Ticked
        // and then cancelled gives option = false, not true.
        answer.option = answer.yes && box->isChecked();
        dialog->deleteLater();
    }
    co_return answer;
}

QCoro::Task<bool> confirmStopTransfers(QWidget* owner, int running) {
    // 1 takes the singular wording and 3 gives "3 transfers have not finished." The count is not
    // checked, so 0 would still open the question.
    const QString text = running == 1
                             ? QStringLiteral("1 transfer has not finished.")
                             : QStringLiteral("%1 transfers have not finished.").arg(running);
    // Not "Cancel …": the dialog's own Cancel keeps the transfers going.
    co_return co_await confirm(owner, QStringLiteral("Stop running transfers?"), text,
                               QStringLiteral("Stop"));
}

void reportFailure(QWidget* owner, const std::exception_ptr& failure) {
    if (owner == nullptr)
        return;
    // cleanErr runs before the alert's task starts, so the task holds only the text and not the
    // exception.
    runTask(owner, vantorAlert(owner, cleanErr(failure)));
}

} // namespace dialogs
