#pragma once

#include <QString>

// Application assets are looked up by key ("assets/logo.png") under one root folder,
// which the entry receives from the engine (the bundle's data/app_assets).
namespace assets {

void setRoot(const QString& root);
QString root();
// Full path of an asset key.
QString path(const QString& key);

} // namespace assets
