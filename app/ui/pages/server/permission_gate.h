#pragma once

// One way for every tab to disable what the user's permissions on the server rule out, and one
// way for the workspace to hand the permissions to whichever tab is shown.

#include "core/permissions.h"

#include <QString>
#include <QWidget>

// A tab whose controls follow the user's permissions: the workspace calls setPermissions when
// the tab is made and again when the server's record has said what they are.
class PermissionAware {
public:
    virtual ~PermissionAware() = default;
    virtual void setPermissions(VantorPermissions held) = 0;
};

namespace permission_gate {

// Leaves `control` as it is when the permission is held; else disables it and says, on hover and
// to a screen reader, "You don't have permission to <what>."
inline void gate(QWidget* control, const VantorPermissions& held, const char* permission,
                 const char* what) {
    if (held.allows(QString::fromLatin1(permission)))
        return;
    control->setEnabled(false);
    const QString reason =
        QStringLiteral("You don't have permission to %1.").arg(QLatin1String(what));
    control->setToolTip(reason);
    control->setAccessibleDescription(reason);
}

} // namespace permission_gate
