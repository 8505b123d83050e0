/*
 * Sets the text and reads it back to compare; the test flag swaps in a null clipboard, so a forced
 * refusal takes the same throwing path.
 */
#include "ui/clipboard.h"

#include "core/errors.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
bool refusing = false;
} // namespace

void clipboard_test::setRefusing(bool on) {
    refusing = on;
}

void copyToClipboard(const QString& text) {
    QClipboard* clipboard = refusing ? nullptr : QGuiApplication::clipboard();
    if (clipboard != nullptr)
        clipboard->setText(text);
    if (clipboard == nullptr || clipboard->text() != text)
        throw VantorError(QStringLiteral("The text could not be put on the clipboard."));
}
