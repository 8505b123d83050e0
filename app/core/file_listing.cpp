/*
 * Decodes a folder listing in one pass over the JSON events, holding one record's wanted fields at
 * a time. sax_parse calls the Reader's handlers in document order; key notes what the coming value
 * is for, and the start, end and scalar handlers act on that together with the current position.
 * Each finished record becomes a VantorFile, and decode hands the list over only if the parse ran
 * to its end without the Reader giving up.
 */
#include "file_listing.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace file_listing {

namespace {

using Json = nlohmann::ordered_json;

// A name's position here is also its `_field` value and its slot in Fields::values.
constexpr std::array<std::string_view, 3> kFields{"name", "size", "is_file"};

// Where the reader stands. Containers it does not need are skipped whole (`_skip` counts their
// depth); a shape it does not know ends the reading.
class Reader : public nlohmann::json_sax<Json> {
public:
    std::vector<VantorFile> _files;
    bool _unusual = false;

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool v) override { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
    bool string(string_t& v) override { return scalar(Json(std::move(v))); }
    bool binary(binary_t&) override { return giveUp(); }

    bool start_object(std::size_t) override {
        // Once inside a skipped container, each further one only raises the depth, and the
        // matching end lowers it. The position and key stay as they were, so reading resumes where
        // it left off.
        if (_skip > 0 || skipping()) {
            ++_skip;
            return true;
        }
        switch (_at) {
        case At::Start:
            _at = At::Root;
            return true;
        case At::Data:
            _at = At::Record;
            // Both sets are emptied for each record, or a field missing here would keep the
            // previous record's value.
            _record = Fields{};
            _attributes = Fields{};
            _hasAttributes = false;
            return true;
        case At::Record:
            if (_key == Key::Attributes) {
                if (_hasAttributes)
                    return giveUp(); // said twice: the common road decides
                _hasAttributes = true;
                _at = At::Attributes;
                return true;
            }
            return giveUp(); // a field of the record holding an object
        default:
            return giveUp();
        }
    }

    bool end_object() override {
        if (_skip > 0) {
            --_skip;
            return true;
        }
        switch (_at) {
        case At::Root:
            _at = At::End;
            return true;
        case At::Attributes:
            _at = At::Record;
            _key = Key::Other;
            return true;
        case At::Record:
            // Attributes, once seen, replace the record's own fields entirely; the two are not
            // merged.
            _files.push_back(VantorFile::fromJson(fields(_hasAttributes ? _attributes : _record)));
            _at = At::Data;
            return true;
        default:
            return giveUp();
        }
    }

    bool start_array(std::size_t) override {
        if (_skip > 0 || skipping()) {
            ++_skip;
            return true;
        }
        if (_at == At::Root && _key == Key::Data) {
            if (_sawData)
                return giveUp();
            // Remembered so that a second "data" list ends the reading instead of adding to the
            // first.
            _sawData = true;
            _at = At::Data;
            return true;
        }
        return giveUp(); // a wanted field, or a record, holding an array
    }

    bool end_array() override {
        if (_skip > 0) {
            --_skip;
            return true;
        }
        if (_at != At::Data)
            return giveUp();
        _at = At::Root;
        _key = Key::Other;
        return true;
    }

    bool key(string_t& name) override {
        // Names inside a skipped container must not change `_key`, which still belongs to the
        // level outside.
        if (_skip > 0)
            return true;
        _key = Key::Other;
        _field = -1;
        if (_at == At::Root) {
            if (name == "data")
                _key = Key::Data;
        } else if (_at == At::Record && name == "attributes") {
            _key = Key::Attributes;
        } else if (_at == At::Record || _at == At::Attributes) {
            for (std::size_t i = 0; i < kFields.size(); ++i)
                if (name == kFields[i])
                    _field = int(i);
            if (_field >= 0)
                _key = Key::Field;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return giveUp();
    }

private:
    // Start events move the position from Start through Root, Data and Record to Attributes, and
    // end events move it back; closing the root leads to End, where a further value is refused.
    enum class At { Start, Root, Data, Record, Attributes, End };
    enum class Key { Other, Data, Attributes, Field };
    struct Fields {
        std::array<std::optional<Json>, kFields.size()> values;
    };

    // A container under a key nobody reads.
    bool skipping() const {
        return (_at == At::Root && _key != Key::Data) ||
               ((_at == At::Record || _at == At::Attributes) && _key == Key::Other);
    }

    bool scalar(Json value) {
        if (_skip > 0)
            return true;
        switch (_at) {
        case At::Root:
            if (_key == Key::Data)
                return giveUp(); // "data" that is not a list
            return true;
        case At::Record:
            if (_key == Key::Attributes) {
                if (!value.is_null())
                    return giveUp(); // attributes of another kind
                if (_hasAttributes)
                    return giveUp();
                return true; // null attributes: the record's own fields count
            }
            [[fallthrough]];
        case At::Attributes:
            // Values under other keys are dropped. A field named twice in the same object keeps
            // its last value.
            if (_key == Key::Field)
                (_at == At::Record ? _record : _attributes).values[std::size_t(_field)] =
                    std::move(value);
            return true;
        case At::Data:
            return giveUp(); // a record that is not an object
        default:
            return giveUp(); // the answer itself is not an object
        }
    }

    // A field that never came is left out rather than set to null, so VantorFile::fromJson can
    // tell the two apart. The values are moved out, which leaves `from` spent until the next
    // record resets it.
    static Json fields(Fields& from) {
        Json out = Json::object();
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (from.values[i])
                out[std::string(kFields[i])] = std::move(*from.values[i]);
        return out;
    }

    // Returning false from a handler makes sax_parse stop at once and return false itself.
    bool giveUp() {
        _unusual = true;
        return false;
    }

    At _at = At::Start;
    Key _key = Key::Other;
    int _field = -1;
    int _skip = 0;
    bool _sawData = false;
    bool _hasAttributes = false;
    Fields _record;
    Fields _attributes;
};

} // namespace

std::optional<std::vector<VantorFile>> decode(const QByteArray& body) {
    Reader reader;
    bool complete = false;
    try {
        // Bytes left after the JSON value count as a parse error, so `complete` also means that
        // the whole body was read.
        complete = Json::sax_parse(body.cbegin(), body.cend(), &reader);
    } catch (...) {
        // A record the reading rules refuse: the common road says so in its words.
        return std::nullopt;
    }
    if (!complete || reader._unusual)
        return std::nullopt;
    // A member is not moved on return by itself; without std::move the whole list would be copied.
    return std::move(reader._files);
}

} // namespace file_listing
