#pragma once

// The panel's activity log: one entry per thing done on a server or the account, read from
// {"object":"activity_log","attributes":{…}} with the actor of `?include=actor`, and the sentence
// each one reads as ("Sam started the server").

#include "models.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class VantorActivity {
public:
    static VantorActivity fromJson(const Json& envelope);

    const QString& id() const { return _id; }
    // "server:power.start", "auth:success", …: as the panel names it.
    const QString& event() const { return _event; }
    // Through an API key.
    bool viaApiKey() const { return _isApi; }
    // Empty when the panel hides another person's address.
    const QString& ip() const { return _ip; }
    const QDateTime& timestamp() const { return _timestamp; }
    // The user's name; empty for entries made by the node or the panel itself.
    const QString& actor() const { return _actor; }
    const QString& actorEmail() const { return _actorEmail; }
    // Always an object ({} when the panel sent none or something else).
    const Json& properties() const { return _properties; }
    bool hasMoreDetail() const { return _hasMore; }

private:
    QString _id, _event, _ip, _actor, _actorEmail;
    bool _isApi = false;
    bool _hasMore = false;
    QDateTime _timestamp;
    Json _properties = Json::object();
};

namespace activity {

// The entry as a sentence, its actor first ("Sam renamed config.yml to config.old"). Outside
// text in it (names, paths, commands) has been through the escape-and-isolate rule. An event
// this client does not know reads as its raw name.
QString sentence(const VantorActivity& entry);

// Whether the client words this event itself (else the properties are the detail to show).
bool known(const QString& event);

// The properties as "key: value" lines for "details", lists joined with ", ", each value through
// the escape-and-isolate rule; the `*_count` companions of lists left out.
QStringList detailLines(const Json& properties);

// The kinds to filter by, each with the value of `filter[event]` that selects it.
struct Kind {
    QString name;
    QString filter;
};
const std::vector<Kind>& serverKinds();
const std::vector<Kind>& accountKinds();

// "just now", "3 min ago", "5 h ago", "2 days ago"; past a week the date ("12 Dec 2026").
QString ageText(const QDateTime& at, const QDateTime& now);

} // namespace activity
