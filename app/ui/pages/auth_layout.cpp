/*
 * Makes the plain pieces of a centred page: a wrapper that keeps its content in the middle, and
 * labels for headline, muted text and errors. The wrapper is created without a parent, so the
 * caller has to place it.
 */
#include "ui/pages/auth_layout.h"

#include "theme.h"
#include "ui/controls/labels.h"

#include <QBoxLayout>
#include <QLabel>

namespace auth_layout {

QWidget* centred(QWidget* content, int maxWidth, int margin) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // The content takes the width first, up to its maximum; the spacers share what is left.
    row->addStretch(0);
    // With a margin of 24 and a maximum of 400, a 1000 pixel page leaves 952: 400 for the content
    // and 276 on each side.
    content->setMaximumWidth(maxWidth);
    row->addWidget(content, 1);
    row->addStretch(0);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

QLabel* errorLine(const QString& objectName) {
    auto* label = vantorLabel(QString(), VantorTheme::uiFont(13, 500), palette::danger());
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Starts hidden, so whoever sets a text must also show it.
    label->hide();
    return label;
}

QLabel* headline(const QString& text) {
    return vantorLabel(text, TextSlot::MediumHeadline);
}

QLabel* muted(const QString& text, int size) {
    auto* label = vantorLabel(text, VantorTheme::uiFont(size), palette::mutedText());
    label->setWordWrap(true);
    return label;
}

} // namespace auth_layout
