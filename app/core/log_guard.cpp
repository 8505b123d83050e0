/*
 * Adds a logging filter that runs Qt's own first, then silences debug and info for the
 * accessibility categories, so its verdict stands.
 */
#include "log_guard.h"

#include <QByteArrayView>
#include <QLoggingCategory>

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

void filter(QLoggingCategory* category) {
    if (previousFilter)
        previousFilter(category); // the rules, as Qt reads them
    if (QByteArrayView(category->categoryName()).startsWith("qt.accessibility")) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

} // namespace

void keepScreenTextOutOfLogs() {
    // A second install would store filter as its own predecessor and recurse without end.
    static const bool installed = [] {
        previousFilter = QLoggingCategory::installFilter(filter);
        return true;
    }();
    (void)installed;
}
