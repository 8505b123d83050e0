#include "ui/clipboard.h"

#include "core/errors.h"

#include <QClipboard>
#include <QGuiApplication>

void copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard != nullptr)
        clipboard->setText(text);
    if (clipboard == nullptr || clipboard->text() != text)
        throw VantorError(QStringLiteral("The text could not be put on the clipboard."));
}
