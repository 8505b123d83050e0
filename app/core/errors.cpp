/*
 * Turns a caught failure into the text shown to a person; the pointer form rethrows to recover the
 * exception and hands it to the reference form.
 */
#include "errors.h"

QString cleanErr(const std::exception& error) {
    QString text;
    if (const auto* known = dynamic_cast<const VantorError*>(&error))
        text = known->text();
    else
        text = QString::fromUtf8(error.what());
    static const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

QString cleanErr(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined.
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return cleanErr(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
