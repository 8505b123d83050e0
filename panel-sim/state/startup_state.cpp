/*
 * Edits a server's startup settings and builds its start command. setVariable() and
 * setDockerImage() check everything before they write, so a refusal leaves the server as it was.
 * invocation() works on a copy of the profile's command and reads the current values at each call.
 */
#include "startup_state.h"

#include "servers_state.h"
#include "validation.h"

namespace sim {

Result setVariable(Server& s, const QString& key, const QString& value, Variable** changed) {
    Variable* v = s.variable(key);
    if (!v) {
        return Failure::badRequest(
            QStringLiteral("The environment variable you are trying to edit does not exist."));
    }
    if (!v->def.editable) {
        return Failure::badRequest(
            QStringLiteral("The environment variable you are trying to edit is read-only."));
    }
    // Trimmed before the check, so the rules judge exactly the text that is stored.
    const QString clean = value.trimmed();
    if (auto msg = checkRules(v->def.name, clean, v->def.rules)) {
        return Failure::invalid(QStringLiteral("value"), *msg);
    }
    // An empty text is still a set value: value() then returns it and not the default.
    v->serverValue = clean;
    if (changed) {
        *changed = v;
    }
    return std::nullopt;
}

Result setDockerImage(Server& s, const QString& image) {
    // The request's own validation comes first: required, and one of the profile's images.
    bool offered = false;
    // Tells whether the image in use now is itself one of the profile's; if not, it was set by
    // hand and stays locked, even when the requested image is on offer.
    bool current = false;
    for (const auto& [label, offeredImage] : s.profile->dockerImages) {
        offered = offered || offeredImage == image;
        current = current || offeredImage == s.image;
    }
    if (image.isEmpty()) {
        return Failure::listedInvalid(QStringLiteral("docker_image"), QStringLiteral("required"),
                                      QStringLiteral("The docker image field is required."));
    }
    if (!offered) {
        return Failure::listedInvalid(QStringLiteral("docker_image"), QStringLiteral("in"),
                                      QStringLiteral("The selected docker image is invalid."));
    }
    if (!current) {
        return Failure::badRequest(
            QStringLiteral("This server's Docker image has been manually set by an administrator "
                           "and cannot be updated."));
    }
    s.image = image;
    return std::nullopt;
}

QString invocation(const Server& s) {
    QString out = s.profile->startup;
    out.replace(QStringLiteral("{{SERVER_MEMORY}}"), QString::number(s.memoryMb));
    // Without a primary allocation the port and address placeholders stay in the command as they
    // are.
    if (const Allocation* p = s.primary()) {
        out.replace(QStringLiteral("{{SERVER_PORT}}"), QString::number(p->port));
        out.replace(QStringLiteral("{{SERVER_IP}}"), p->ip);
    }
    // Runs after the built-in names, so a variable whose env is SERVER_MEMORY finds its
    // placeholder already filled.
    for (const Variable& v : s.variables) {
        out.replace(QStringLiteral("{{%1}}").arg(v.def.env), v.value());
    }
    return out;
}

} // namespace sim
