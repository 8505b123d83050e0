#pragma once

// The two rules that build every path on the server's side: names are used exactly as the panel
// lists them, neither checked nor escaped.

#include <QString>

namespace file_paths {

// "/" + name at the root, else dir + "/" + name.
QString child(const QString& dir, const QString& name);
// One folder up: the non-empty parts of `dir` without the last, joined under "/".
QString parent(const QString& dir);

} // namespace file_paths
