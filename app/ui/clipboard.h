#pragma once

#include "app_export.h"

#include <QString>

// Puts `text` on the system clipboard and checks that it took it; throws VantorError when it did
// not (no clipboard, or another program holding it), so a copy is never reported done when it
// was not.
VANTOR_APP_EXPORT void copyToClipboard(const QString& text);
