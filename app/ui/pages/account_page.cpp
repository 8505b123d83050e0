#include "ui/pages/account_page.h"

#include "theme.h"
#include "ui/controls/labels.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* accountPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("accountPage"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 24, 28, 24);
    col->addWidget(vantorLabel(QStringLiteral("Account"), TextSlot::MediumHeadline));
    col->addStretch(1);
    return page;
}
