/*
 * Defines, once for the whole program, the category functions that logging calls go through.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcTask, "vantor.task")
Q_LOGGING_CATEGORY(lcSecrets, "vantor.secrets")
Q_LOGGING_CATEGORY(lcSession, "vantor.session")
Q_LOGGING_CATEGORY(lcProfile, "vantor.profile")
Q_LOGGING_CATEGORY(lcList, "vantor.list")
Q_LOGGING_CATEGORY(lcNotices, "vantor.notices")
