/*
 * Logs a failed task's exception as one warning, worded by cleanErr.
 */
#include "task.h"

namespace task {

void logFailure(const std::exception_ptr& error) {
    qCWarning(lcTask).noquote() << "task failed:" << cleanErr(error);
}

} // namespace task
