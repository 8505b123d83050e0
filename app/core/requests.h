#pragma once

// How the client words its requests to the panel: paths, bodies and queries. Shared by the
// client's source files only.

#include "answer.h"
#include "transport.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace requests {

// "/api/client/servers/<server>" and `rest`, the identifier percent-encoded as one segment.
QByteArray serverPath(const QString& server, const QByteArray& rest = {});
// Compact JSON; text that is not valid UTF-8 goes out replaced, never as a failed request.
QByteArray encode(const Json& body);
std::string utf8(const QString& text);
PanelRequest get(QByteArray path, QByteArray query = {});
PanelRequest withBody(QByteArray method, QByteArray path, const Json& body);
PanelRequest noBody(QByteArray method, QByteArray path);
QByteArray queryItem(const char* name, const QString& value);
// A refusal of the panel as an exception; a 422 that names its fields is a ValidationError.
void checkFields(const PanelAnswer& response, const Json& body);

template <typename Record> std::vector<Record> records(const std::vector<Json>& list) {
    std::vector<Record> out;
    out.reserve(list.size());
    for (const Json& element : list) {
        out.push_back(Record::fromJson(element));
    }
    return out;
}

} // namespace requests
