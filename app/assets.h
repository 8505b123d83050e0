#pragma once

#include "app_export.h"

#include <QString>

// Application assets are looked up by key ("assets/logo.png") under one root folder,
// which the entry receives from the engine (the bundle's data/app_assets).
namespace assets {

VANTOR_APP_EXPORT void setRoot(const QString& root);
// Full path of an asset key.
VANTOR_APP_EXPORT QString path(const QString& key);

} // namespace assets
