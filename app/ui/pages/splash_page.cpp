/*
 * Builds the start-up screen as a single centred column and hands it to a backdrop widget, which
 * is returned as the page.
 */
#include "ui/pages/splash_page.h"

#include "theme.h"
#include "ui/controls/busy_bar.h"
#include "ui/controls/ember_backdrop.h"
#include "ui/controls/labels.h"
#include "ui/controls/logo_image.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* splashPage() {
    // Created without a parent; the layout makes the widgets added below children of this column.
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the group in
    // the middle at any window size.
    col->addStretch(1);
    col->addWidget(new LogoImage(96), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    col->addWidget(vantorLabel(QStringLiteral("Vantor Hosting"), VantorTheme::uiFont(22, 700),
                               palette::text()),
                   0, Qt::AlignHCenter);
    col->addSpacing(6);
    col->addWidget(vantorLabel(QStringLiteral("Isolated · %1").arg(QStringLiteral(VANTOR_VERSION)),
                               VantorTheme::uiFont(13), palette::mutedText()),
                   0, Qt::AlignHCenter);
    col->addSpacing(22);
    auto* bar = new BusyBar(140);
    bar->setObjectName(QStringLiteral("splashProgress"));
    col->addWidget(bar, 0, Qt::AlignHCenter);
    col->addStretch(1);
    auto* page = new EmberBackdrop(column);
    page->setObjectName(QStringLiteral("splash"));
    return page;
}
