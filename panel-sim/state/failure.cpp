/*
 * Builds the failures that the state operations return, each with its status, exception code and
 * text. The installing and restoring refusals are conflicts with fixed wording, and listed
 * validation errors gather their messages through add().
 */
#include "failure.h"

#include <QUuid>

namespace sim {

Failure Failure::display(const QString& detail) {
    return {400, QStringLiteral("DisplayException"), detail, {}};
}

Failure Failure::badRequest(const QString& detail) {
    return {400, QStringLiteral("BadRequestHttpException"), detail, {}};
}

Failure Failure::notFound(const QString& detail) {
    return {404,
            QStringLiteral("NotFoundHttpException"),
            detail.isEmpty() ? QStringLiteral("The requested resource could not be found on the "
                                              "server.")
                             : detail,
            {}};
}

Failure Failure::conflict(const QString& detail) {
    return {409, QStringLiteral("ConflictHttpException"), detail, {}};
}

Failure Failure::installing() {
    return conflict(QStringLiteral(
        "This server has not yet completed its installation process, please try again later."));
}

Failure Failure::restoring() {
    return conflict(QStringLiteral(
        "This server is currently restoring from a backup, please try again later."));
}

Failure Failure::invalid(const QString& field, const QString& message) {
    // The message serves both as the detail and as the field's only entry.
    Failure f{422, QStringLiteral("ValidationException"), message, Json::object()};
    f.fields[field.toStdString()] = Json::array({message.toStdString()});
    return f;
}

// Starts with no detail and no fields; the first add() supplies both.
Failure Failure::listedInvalid() {
    Failure f{422, QStringLiteral("ValidationException"), {}, Json::object()};
    f.listed = true;
    return f;
}

Failure Failure::listedInvalid(const QString& field, const QString& rule, const QString& message) {
    Failure f = listedInvalid();
    f.add(field, rule, message);
    return f;
}

void Failure::add(const QString& field, const QString& rule, const QString& message) {
    const std::string key = field.toStdString();
    // Both arrays are created and extended together, so the rule at an index belongs to the
    // message at that index. Adding to one alone would break the pairing.
    if (!fields.contains(key)) {
        fields[key] = Json::array();
        rules[key] = Json::array();
    }
    fields[key].push_back(message.toStdString());
    rules[key].push_back(rule.toStdString());
    // The first message becomes the overall detail, and later ones leave it alone.
    if (detail.isEmpty()) {
        detail = message;
    }
}

Failure Failure::relayed(int status, const QString& nodeText) {
    const QString request = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Made afresh on each call, so two relayed errors differ in their text even when the cause is
    // the same.
    if (status >= 500) {
        return {status,
                QStringLiteral("DaemonConnectionException"),
                QStringLiteral("There was an error while communicating with the machine running "
                               "this server. This error has been logged, please try again. "
                               "(code: %1) (request_id: %2)")
                    .arg(status)
                    .arg(request),
                {}};
    }
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" inside the node's text would be taken for the request id's place.
    return {status,
            QStringLiteral("DaemonConnectionException"),
            QStringLiteral("An error occurred on the remote host: %1. (request id: %2)")
                .arg(nodeText, request),
            {}};
}

} // namespace sim
