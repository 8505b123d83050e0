#pragma once

// A failed operation as the panel reports it: a status, an exception code and a detail, or for
// validation (422) the messages per field. The routes turn it into the panel's error body.

#include "json_fields.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

namespace sim {

struct Failure {
    int status = 400;
    QString code;
    QString detail;
    Json fields; // object: field → [messages]; only for 422
    // The client API's form of a 422: one error entry per message naming its field and rule,
    // instead of the framework's bare object of messages.
    bool listed = false;
    Json rules = Json::object(); // field → [rule], beside `fields` when listed

    static Failure display(const QString& detail);
    static Failure badRequest(const QString& detail);
    static Failure notFound(const QString& detail = {});
    static Failure conflict(const QString& detail);
    // Every server action but the detail while the server is installing.
    static Failure installing();
    // The same while a backup is being restored.
    static Failure restoring();
    static Failure invalid(const QString& field, const QString& message);
    // A 422 in the client API's listed form; add() collects its messages in order.
    static Failure listedInvalid();
    // A listed 422 of one message.
    static Failure listedInvalid(const QString& field, const QString& rule, const QString& message);
    void add(const QString& field, const QString& rule, const QString& message);
    // A node's error passed on by the panel: a 4xx keeps the node's status and its text, a 5xx
    // says only that talking to the node failed.
    static Failure relayed(int status, const QString& nodeText);
};

using Result = std::optional<Failure>; // nothing = it worked

// Deletes the record `matches` picks from a server's or account's list; 404 when there is none.
template <typename T, typename Matches> Result removeOne(std::vector<T>& list, Matches matches) {
    const auto it = std::find_if(list.begin(), list.end(), matches);
    if (it == list.end()) {
        return Failure::notFound();
    }
    list.erase(it);
    return std::nullopt;
}

} // namespace sim
