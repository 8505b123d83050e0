/*
 * Builds a one-button message dialog and waits for it to close; the result code is dropped, since
 * every way out means the same here.
 */
#include "ui/dialogs/alert.h"

#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<> vantorAlert(QWidget* owner, QString message) {
    auto* dialog = new VantorDialog(owner, QStringLiteral("Vantor Hosting"));
    dialog->setObjectName(QStringLiteral("vantorAlert"));
    // The dialog deletes itself on closing, so nothing after run() may touch it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* text = vantorLabel(message, VantorTheme::uiFont(14), palette::mutedText());
    text->setObjectName(QStringLiteral("alertMessage"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->body()->addWidget(text);
    dialog->addAction(QStringLiteral("OK"), QDialog::Accepted)
        ->setObjectName(QStringLiteral("alertOk"));
    co_await dialog->run();
}
