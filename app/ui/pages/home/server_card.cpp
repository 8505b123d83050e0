#include "ui/pages/home/server_card.h"

#include "core/task.h"
#include "theme.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/labels.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/pages/home/memory_bar.h"
#include "ui/pages/home/stat_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace palette;

namespace home_detail {

Card::Card(VantorServer server, VantorApi& api, QWidget* parent)
    : GlassCard(nullptr, QMargins(18, 18, 18, 18), parent), _server(std::move(server)) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    _orb = new StatusOrb(CardState::placeholder(), body);
    _orb->setObjectName(QStringLiteral("cardOrb"));
    _name = new ElidedLabel(_server.name(), VantorTheme::font(TextSlot::MediumTitle),
                            VantorTheme::color(TextSlot::MediumTitle), body);
    _name->setObjectName(QStringLiteral("cardName"));
    _stateLabel = vantorLabel(QString(), VantorTheme::uiFont(11, 700, 0.8), mutedText(), body);
    _stateLabel->setObjectName(QStringLiteral("cardState"));
    top->addWidget(_orb, 0, Qt::AlignVCenter);
    top->addWidget(_name, 1);
    top->addWidget(_stateLabel, 0, Qt::AlignVCenter);
    col->addLayout(top);
    col->addSpacing(6);

    _details = new ElidedLabel(QString(), VantorTheme::uiFont(12), mutedText(), body);
    _details->setObjectName(QStringLiteral("cardDetails"));
    col->addWidget(_details);
    col->addStretch(1);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(10);
    _cpu = new Stat(QStringLiteral("CPU"), QString(), body);
    _cpu->setObjectName(QStringLiteral("cardCpu"));
    _mem = new Stat(QStringLiteral("MEM"), QString(), body);
    _mem->setObjectName(QStringLiteral("cardMem"));
    stats->addWidget(_cpu, 1);
    stats->addWidget(_mem, 1);
    col->addLayout(stats);
    col->addSpacing(12);

    _bar = new MemoryBar(body);
    _bar->setObjectName(QStringLiteral("cardBar"));
    col->addWidget(_bar);
    col->addSpacing(14);

    auto* powers = new QHBoxLayout;
    powers->setSpacing(8);
    struct Button {
        const char* _label;
        QColor _color;
        const char* _signal;
        const char* _name;
    };
    const Button buttons[] = {
        {"Start", running(), "start", "powerStart"},
        {"Restart", secondary(), "restart", "powerRestart"},
        {"Stop", danger(), "stop", "powerStop"},
    };
    for (const Button& b : buttons) {
        auto* pwr = new Pwr(QString::fromLatin1(b._label), b._color, body);
        pwr->setObjectName(QString::fromLatin1(b._name));
        connect(pwr, &QAbstractButton::clicked, this,
                [this, signal = QString::fromLatin1(b._signal)] {
                    Q_EMIT powerRequested(_server.identifier(), signal);
                });
        powers->addWidget(pwr, 1);
    }
    col->addLayout(powers);

    setChild(body);
    setObjectName(QStringLiteral("server:") + _server.identifier());
    setTappable(true);
    // The card opens the record it shows at the time of the click.
    connect(this, &GlassCard::tapped, this, [this] { Q_EMIT openRequested(_server); });
    showServer();
    showUsage();

    // A failed fetch leaves the placeholder figures, without a word.
    runTask(
        this, api.resources(_server.identifier()),
        [this](VantorResources usage) { setUsage(std::move(usage)); }, task::ignoreFailure);
}

void Card::setServer(VantorServer server) {
    _server = std::move(server);
    showServer();
    showUsage(); // the bar depends on the limit
}

void Card::showServer() {
    _name->setText(_server.name());
    _name->setToolTip(_server.name());
    _details->setText(_server.node() + QStringLiteral("  \u00B7  ") +
                      QString::number(_server.memory()) + QStringLiteral(" MB RAM  \u00B7  ") +
                      QString::number(_server.disk()) + QStringLiteral(" MB disk"));
}

void Card::showUsage() {
    const QString state = _state.stateText();
    _orb->setState(state);
    _stateLabel->setText(state.toUpper());
    _cpu->setValue(_state.cpuText());
    _mem->setValue(_state.memoryText());
    _bar->setFill(_state.barFill(_server.memory()));
}

void Card::setUsage(VantorResources usage) {
    _state._usage = std::move(usage);
    showUsage();
}

} // namespace home_detail
