#include "failure.h"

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
    Failure f{422, QStringLiteral("ValidationException"), message, Json::object()};
    f.fields[field.toStdString()] = Json::array({message.toStdString()});
    return f;
}

} // namespace sim
