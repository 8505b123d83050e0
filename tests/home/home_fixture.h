#pragma once

// The server list's fixture: servers and usage answers as the panel writes them, a panel that
// answers the usage route from a script, and what a card shows.

#include "core/client.h"
#include "core/live_servers.h"
#include "fake_panel.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/status_orb.h"
#include "ui/pages/home/memory_bar.h"
#include "ui/pages/home/server_card.h"
#include "ui/pages/home/stat_tile.h"

#include <QLabel>

#include <map>

namespace home_test {

using home_detail::Card;
using home_detail::MemoryBar;
using home_detail::Stat;

Json serverJson(const QString& id, const QString& name, const QString& node, qint64 memory,
                qint64 disk) {
    return Json{{"object", "server"},
                {"attributes",
                 {{"identifier", id.toStdString()},
                  {"name", name.toStdString()},
                  {"node", node.toStdString()},
                  {"limits", {{"memory", memory}, {"disk", disk}}}}}};
}

VantorServer makeServer(const QString& id, const QString& name = {}, qint64 memory = 1024,
                        const QString& node = QStringLiteral("eu-1"), qint64 disk = 10240) {
    return VantorServer::fromJson(
        serverJson(id, name.isEmpty() ? QStringLiteral("Server ") + id : name, node, memory, disk));
}

// A server whose record carries a `status` (null for "").
VantorServer heldServer(const QString& id, const QString& status, qint64 memory = 1024) {
    Json record =
        serverJson(id, QStringLiteral("Server ") + id, QStringLiteral("eu-1"), memory, 10240);
    record["attributes"]["status"] = status.isEmpty() ? Json(nullptr) : Json(status.toStdString());
    return VantorServer::fromJson(record);
}

std::vector<VantorServer> manyServers(int n) {
    std::vector<VantorServer> out;
    for (int i = 0; i < n; ++i)
        out.push_back(makeServer(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0'))));
    return out;
}

Json usageJson(const QString& state, qint64 bytes, double cpu) {
    return Json{{"object", "stats"},
                {"attributes",
                 {{"current_state", state.toStdString()},
                  {"resources", {{"memory_bytes", bytes}, {"cpu_absolute", cpu}}}}}};
}

// A panel that answers only the resources route, from a script per server identifier (offline
// for the others), and power requests; every request is recorded. It has no console: a power
// request's outcome is never reported by a daemon here.
class ResourcePanel : public FakePanel {
public:
    ResourcePanel() {
        otherwise([this](const SimRequest& r) { return answer(r); });
    }

    void set(const QString& id, SimResponse response) { script[id] = std::move(response); }
    void setUsage(const QString& id, const QString& state, qint64 bytes, double cpu,
                  int delayMs = 0) {
        set(id, SimResponse::json(200, usageJson(state, bytes, cpu)).withDelay(delayMs));
    }

    // Identifiers whose resources were asked for, in order.
    QStringList fetched() const {
        QStringList out;
        for (const SimRequest& r : requests()) {
            const QStringList seg = r.segments();
            if (seg.size() == 5 && seg[2] == QLatin1String("servers") &&
                seg[4] == QLatin1String("resources"))
                out << seg[3];
        }
        return out;
    }

    // (identifier, signal) of every power request, in order.
    QList<std::pair<QString, QString>> powers() const {
        QList<std::pair<QString, QString>> out;
        for (const SimRequest& r : requests()) {
            const QStringList seg = r.segments();
            if (r.method == "POST" && seg.size() == 5 && seg[4] == QLatin1String("power")) {
                const Json body = Json::parse(r.body.toStdString(), nullptr, false);
                out.append({seg[3], body.is_object() && body.contains("signal")
                                        ? QString::fromStdString(body.value("signal", ""))
                                        : QStringLiteral("<bad body>")});
            }
        }
        return out;
    }

    std::map<QString, SimResponse> script;
    // What a power request gets (the panel takes it, by default).
    SimResponse powerAnswer = SimResponse::empty(204);

private:
    SimResponse answer(const SimRequest& r) {
        const QStringList seg = r.segments();
        if (r.method == "POST" && seg.size() == 5 && seg[4] == QLatin1String("power"))
            return powerAnswer;
        if (r.method != "GET" || seg.size() != 5 || seg[4] != QLatin1String("resources"))
            return SimResponse::json(404, Json{{"errors", Json::array()}});
        const auto it = script.find(seg[3]);
        if (it != script.end())
            return it->second;
        return SimResponse::json(200, usageJson(QStringLiteral("offline"), 0, 0));
    }
};

struct Calls {
    QStringList searches;
    QStringList opened;
};

// What a card shows.
struct Shown {
    QString state, orbState, cpu, mem, name, details;
    double bar = -1;
};

Shown shown(Card* card) {
    Shown s;
    s.state = card->findChild<QLabel*>(QStringLiteral("cardState"))->text();
    s.orbState = card->findChild<StatusOrb*>(QStringLiteral("cardOrb"))->state();
    s.cpu = card->findChild<Stat*>(QStringLiteral("cardCpu"))->value();
    s.mem = card->findChild<Stat*>(QStringLiteral("cardMem"))->value();
    s.bar = card->findChild<MemoryBar*>(QStringLiteral("cardBar"))->fill();
    s.name = card->findChild<ElidedLabel*>(QStringLiteral("cardName"))->text();
    s.details = card->findChild<ElidedLabel*>(QStringLiteral("cardDetails"))->text();
    return s;
}

const QString kEllipsis(QChar(0x2026));

QString wholeMb(qint64 bytes) {
    return QString::number(qRound64(double(bytes) / 1048576.0)) + QStringLiteral(" MB");
}

} // namespace home_test
