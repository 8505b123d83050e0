#pragma once

// The client's logging categories, one per area, so that a user (or support) can turn one area
// up with QT_LOGGING_RULES ("vantor.session.debug=true"). Nothing logged ever carries a
// password, token or cookie value.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTask)    // vantor.task: failures of work no screen shows
Q_DECLARE_LOGGING_CATEGORY(lcSecrets) // vantor.secrets: the system's credential store
Q_DECLARE_LOGGING_CATEGORY(lcSession) // vantor.session: the kept session and its cookies
Q_DECLARE_LOGGING_CATEGORY(lcProfile) // vantor.profile: settings and arrangements on disk
Q_DECLARE_LOGGING_CATEGORY(lcList)    // vantor.list: the server list
Q_DECLARE_LOGGING_CATEGORY(lcNotices) // vantor.notices: notices handed to the desktop
