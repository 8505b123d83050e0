// Arbitrary bytes as a folder's listing: when the quick reader takes them, the whole tree read
// through the reading rules gives the same entries.

#include "core/file_listing.h"
#include "core/models.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto quick = file_listing::decode(bytes);
    if (!quick)
        return 0;
    Json parsed = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!parsed.is_object())
        std::abort();
    std::vector<VantorFile> common;
    try {
        const auto list = parsed.find("data");
        if (list != parsed.end() && list->is_array())
            for (const Json& element : *list)
                common.push_back(VantorFile::fromJson(element));
    } catch (...) {
        std::abort(); // the quick reader took what the rules refuse
    }
    if (common.size() != quick->size())
        std::abort();
    for (std::size_t i = 0; i < common.size(); ++i) {
        const VantorFile& a = common[i];
        const VantorFile& b = (*quick)[i];
        if (a.name() != b.name() || a.size() != b.size() || a.isFile() != b.isFile())
            std::abort();
    }
    return 0;
}
