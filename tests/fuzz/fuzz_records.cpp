// Arbitrary bytes as the panel's answer: every record reader either reads it or throws one of our
// failures. Anything else escaping, a crash or a sanitizer report is a bug.

#include "core/errors.h"
#include "core/json_read.h"
#include "core/models.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

template <typename Read> void tryRead(Read read) {
    try {
        read();
    } catch (const VantorError& error) {
        check(!error.text().isEmpty());
    }
}

void readEverything(const Json& json) {
    tryRead([&] { VantorAccount::fromJson(json); });
    tryRead([&] { VantorServer::fromJson(json); });
    tryRead([&] { VantorResources::fromAnswer(json); });
    tryRead([&] { VantorFile::fromJson(json); });
    tryRead([&] { VantorVariable::fromJson(json); });
    tryRead([&] { VantorBackup::fromJson(json); });
    tryRead([&] { VantorDatabase::fromJson(json); });
    tryRead([&] { VantorAllocation::fromJson(json); });
    tryRead([&] { VantorSftp::fromAnswer(json); });
    tryRead([&] { VantorApiKey::fromJson(json); });
    const int last = json_read::lastPage(json, 3);
    check(last >= 1 && last <= 100000);
}

// Numbers survive their text form: a real reads back as itself and never as an integer; an
// integer in range reads back as itself.
void checkNumbers(const Json& value, int depth) {
    if (depth > 32)
        return;
    if (value.is_number_float()) {
        const double number = value.get<double>();
        const QString text = json_read::textForm(value);
        check(text.contains(u'.') || text.contains(u'e'));
        check(!json_read::parseInteger(text).has_value());
        if (std::isfinite(number))
            check(json_read::parseReal(text) == number);
    } else if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        const auto read = json_read::parseInteger(json_read::textForm(value));
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            check(read == static_cast<std::int64_t>(number));
        else
            check(!read.has_value());
    } else if (value.is_number_integer()) {
        check(json_read::parseInteger(json_read::textForm(value)) == value.get<std::int64_t>());
    } else if (value.is_structured()) {
        for (const auto& child : value)
            checkNumbers(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json json = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded()) {
        readEverything(json);
        // Lists are read element by element.
        if (json.is_array())
            for (const auto& element : json)
                readEverything(element);
        // The same fields as the panel's wrapped form.
        if (json.is_object())
            readEverything(Json{{"attributes", json}});
        checkNumbers(json, 0);
        json_read::textForm(json);
    }

    // The same bytes as a text in a field.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString trimmed = trimWhite(text);
    check(trimWhite(trimmed) == trimmed);
    check(trimmed.isEmpty() ||
          (!isWhite(trimmed.front().unicode()) && !isWhite(trimmed.back().unicode())));
    if (const auto integer = json_read::parseInteger(text))
        check(json_read::parseReal(QString::number(*integer)).has_value());
    json_read::parseReal(text);
    return 0;
}
