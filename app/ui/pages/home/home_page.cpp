#include "ui/pages/home/home_page.h"

#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/home/card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

HomePage::HomePage(VantorApi& api, QString query, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homePage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 24, 28, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(24);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = vantorLabel(QStringLiteral("Servers"), TextSlot::MediumHeadline, this);
    title->setObjectName(QStringLiteral("homeTitle"));
    titles->addWidget(title);
    auto* subtitle = vantorLabel(QStringLiteral("Your machines only. Search, power, open console."),
                                 VantorTheme::uiFont(14), palette::mutedText(), this);
    subtitle->setWordWrap(true); // a narrow frame keeps the search field in the row
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    _search = vantorField(QStringLiteral("Search servers"), this);
    _search->setObjectName(QStringLiteral("homeSearch"));
    _search->setFixedWidth(280);
    _search->setText(query);
    // Connected after the kept text is in: only the user's changes are reported.
    connect(_search, &QLineEdit::textChanged, this, &HomePage::searchChanged);
    header->addWidget(_search, 0, Qt::AlignVCenter);
    col->addLayout(header);
    col->addSpacing(22);

    _incomplete = new QWidget(this);
    _incomplete->setObjectName(QStringLiteral("homeIncomplete"));
    auto* notice = new QHBoxLayout(_incomplete);
    notice->setContentsMargins(0, 0, 0, 16);
    notice->setSpacing(12);
    _problem = vantorLabel(QString(), VantorTheme::uiFont(13, 500), palette::danger(), this);
    _problem->setWordWrap(true);
    notice->addWidget(_problem, 1);
    auto* retry = new LinkButton(QStringLiteral("Retry"), palette::secondary(), this);
    retry->setObjectName(QStringLiteral("homeRetry"));
    connect(retry, &QAbstractButton::clicked, this, &HomePage::retryRequested);
    notice->addWidget(retry, 0, Qt::AlignVCenter);
    _incomplete->hide();
    col->addWidget(_incomplete);

    _stack = new QStackedLayout;
    _empty = vantorLabel(QStringLiteral("No servers on this account yet."), VantorTheme::uiFont(14),
                         palette::mutedText(), this);
    _empty->setObjectName(QStringLiteral("homeEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setTextFormat(Qt::PlainText); // the search text is shown as typed
    _grid = new home_detail::CardGrid(api, this);
    connect(_grid, &home_detail::CardGrid::openRequested, this, &HomePage::openRequested);
    connect(_grid, &home_detail::CardGrid::powerRequested, this, &HomePage::powerRequested);
    _stack->addWidget(_empty);
    _stack->addWidget(_grid);
    _stack->setCurrentWidget(_empty);
    col->addLayout(_stack, 1);
}

void HomePage::powerAnswered(const QString& identifier, const QString& error) {
    _grid->powerAnswered(identifier, error);
}

void HomePage::setListProblem(const QString& problem) {
    _problem->setText(problem);
    _incomplete->setVisible(!problem.isEmpty());
}

void HomePage::setServers(std::vector<VantorServer> servers,
                          std::optional<bool> accountHasServers) {
    const bool empty = servers.empty();
    _accountHasServers = accountHasServers.value_or(!empty);
    _grid->setServers(std::move(servers));
    showEmptyText();
    _stack->setCurrentWidget(empty ? static_cast<QWidget*>(_empty) : _grid);
}

void HomePage::showEmptyText() {
    _empty->setText(_accountHasServers && !_search->text().isEmpty()
                        ? QStringLiteral("No servers match \u201C%1\u201D.").arg(_search->text())
                        : QStringLiteral("No servers on this account yet."));
}
