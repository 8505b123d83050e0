#pragma once

// The files resource: what the panel checks before it passes a file operation to the node (size
// limits, disk space), and the node's failures as the panel reports them. The tree itself is
// file_tree.h.

#include "failure.h"
#include "file_tree.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace sim {

class PanelState;
struct Server;

Failure fsFailure(FsError e);

// In no meaningful order: the nodes promise none.
Result listFiles(const Server& s, const QString& dir, std::vector<FileEntry>* out);
// Refuses a file over PanelState::maxEditBytes.
Result readFile(const PanelState& state, const Server& s, const QString& path, QByteArray* out);
// Refuses a write that would take the files over the server's disk limit.
Result writeFile(const PanelState& state, Server& s, const QString& path,
                 const QByteArray& content);
// Names already gone are no error, like the daemon.
Result deleteFiles(Server& s, const QString& root, const QStringList& names);
Result createFolder(const PanelState& state, Server& s, const QString& root, const QString& name);
Result renameFile(const PanelState& state, Server& s, const QString& root, const QString& from,
                  const QString& to);

} // namespace sim
