#pragma once

// Motion. Tests switch animations off so that every change of look is immediate.

#include "app_export.h"

class QVariantAnimation;

namespace motion {

VANTOR_APP_EXPORT void setEnabled(bool enabled);
VANTOR_APP_EXPORT bool enabled();
// Starts `animation` when motion is on; otherwise jumps to its end value at once.
void run(QVariantAnimation* animation);

} // namespace motion
