#pragma once

// A folder's listing read straight from the answer's bytes, without building the whole JSON tree
// first: a folder can hold 100,000 entries, and the tree of their ten attributes each costs more
// than reading them.
//
// Only the answer's usual shape is read here: an object whose "data" is an array of records
// (each an object, with its fields in "attributes" or at its own level). The fields a file has
// ("name", "size", "is_file") go through the same reading rules as any record
// (VantorFile::fromJson). Anything else (another shape, a field holding an object or an array,
// bytes that are not JSON) gives nothing, and the caller takes the common road, which says what
// is wrong in the usual words.

#include "models.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace file_listing {

std::optional<std::vector<VantorFile>> decode(const QByteArray& body);

} // namespace file_listing
