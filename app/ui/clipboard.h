#pragma once

#include "app_export.h"

#include <QString>

// Puts `text` on the system clipboard and checks that it took it; throws VantorError when it did
// not (no clipboard, or another program holding it), so a copy is never reported done when it
// was not.
VANTOR_APP_EXPORT void copyToClipboard(const QString& text);

// Test only: the clipboard refuses every text while on, as one held by another program does.
namespace clipboard_test {
VANTOR_APP_EXPORT void setRefusing(bool on);
} // namespace clipboard_test
