/*
 * Makes, fills and clears the line that says why a list failed to load.
 */
#include "ui/pages/server/load_error.h"

#include "core/errors.h"
#include "theme.h"
#include "ui/controls/labels.h"

#include <QLabel>

QLabel* loadErrorLine(QWidget* parent) {
    QLabel* line = vantorLabel(QString(), VantorTheme::uiFont(13), palette::danger(), parent);
    line->setObjectName(QStringLiteral("loadError"));
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText); // the panel's words, never markup
    line->hide();
    return line;
}

void showLoadError(QLabel* line, const QString& what, const std::exception_ptr& failure) {
    // Both values go in with one arg() call, so a "%1" inside the failure's text is left as it is.
    line->setText(QStringLiteral("%1 could not be loaded: %2").arg(what, cleanErr(failure)));
    line->show();
}

void clearLoadError(QLabel* line) {
    line->hide();
    line->clear();
}
