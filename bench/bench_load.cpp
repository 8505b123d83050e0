// Everything heavy at once, for a long run: the client signed in to a simulator with 5,000
// servers, the server list shown and scrolled to the middle, one server's page on its Console tab
// while the simulator floods that console at full rate, and the Files tab open on a folder of
// 100,000 entries. The simulator runs on a thread of its own.
//
// Ten minutes pass on the list's clock (its usage refresh) within a bounded wall time
// (VANTOR_LOAD_SECONDS, 90 by default); the flood and everything else run in wall time. At the
// start, after every simulated minute and at the end it prints the resident and proportional
// memory, the heap, open descriptors and sockets (the client's connections to the simulator apart),
// threads, the longest gap between two turns of the event loop in that minute (a 1 ms timer's
// ticks) beside the most CPU time this thread spent between two ticks (our own work, not time off
// the CPU on a loaded machine) and in one refresh tick of the list, console lines received, and
// the requests the simulator answered.
// The summary sets the last minute against the second (the first still fills the console's
// scrollback and the cards' caches), with the heap's range in between, and the descriptors,
// sockets and threads at both ends. Figures for the whole process: the simulator's thread
// included. VANTOR_LOAD_FLOOD_RATE sets the flood's lines a second (0: a quiet console).

#include "core/client.h"
#include "core/console_session.h"
#include "core/heap.h"
#include "core/live_servers.h"
#include "core/transfer_list.h"
#include "panel_sim.h"
#include "process_figures.h"
#include "sim_thread.h"
#include "theme.h"
#include "ui/controls/motion.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/files_tab.h"
#include "ui/pages/server/server_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr int kServers = 5000;
constexpr int kEntries = 100000;
constexpr int kMinutes = 10;
constexpr int kLineBytes = 100;

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v >= 0 ? v : fallback;
}

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Runs the event loop until `done` holds or `ms` have passed; whether it held.
template <typename F> bool pumpUntil(F done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A folder of `kEntries`, one in ten a folder, as the root of that server's files.
void seedFolder(sim::Server& server) {
    sim::FileTree tree;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1729771470, Qt::UTC);
    const QByteArray line = "a line of a log file\n";
    for (int i = 0; i < kEntries; ++i) {
        if (i % 10 == 0)
            tree.makeDir(QStringLiteral("/"), QStringLiteral("Dir-%1").arg(i), when);
        else
            tree.addGenerated(QStringLiteral("/file-%1.log").arg(i), qint64(i) * 17, line, false,
                              when);
    }
    server.files.restore(tree.snapshot());
}

struct Period {
    qint64 maxGapNs = 0, maxBusyNs = 0;
    qint64 maxTickNs = 0; // the list's refresh tick: the most CPU time one took
    qint64 lines = 0;
    int requests = 0, usageRequests = 0;
};

struct Row {
    QString label;
    bench::ProcessFigures p;
    Period period;
    double wallSeconds = 0;
};

void printRow(const Row& r) {
    std::printf(
        "%-7s %7.1f s  rss %7.1f  pss %7.1f  heap %7.1f MiB  fds %4d  sockets %4d "
        "(client->sim %3d, sim %3d)  threads %3d  gap %7.1f ms  busy %6.1f ms  tick %5.1f ms  "
        "lines %9lld  requests %5d (usage %5d)\n",
        qPrintable(r.label), r.wallSeconds, r.p.rssMiB, r.p.pssMiB, r.p.heapMiB, r.p.fds,
        r.p.sockets, r.p.tcpToPeer, r.p.tcpFromPeer, r.p.threads, double(r.period.maxGapNs) / 1e6,
        double(r.period.maxBusyNs) / 1e6, double(r.period.maxTickNs) / 1e6,
        static_cast<long long>(r.period.lines), r.period.requests, r.period.usageRequests);
    std::fflush(stdout);
}

void BM_Load(benchmark::State& state) {
    const int wallSeconds = std::max(1, envInt("VANTOR_LOAD_SECONDS", 90));
    const int floodRate = envInt("VANTOR_LOAD_FLOOD_RATE", 300'000);
    std::atomic<int> requests{0}, usageRequests{0};

    PanelSim::Options options;
    options.servers = kServers;
    bench::SimThread sim(options, [&requests, &usageRequests](PanelSim& s) {
        s.setRecording(false);               // a long run: the simulator keeps no log of requests
        s.timings().consoleLineMs = 600'000; // only the flood speaks
        QObject::connect(&s, &PanelSim::requestReceived, &s,
                         [&requests, &usageRequests](const SimRequest& r) {
                             ++requests;
                             if (r.path.endsWith(QLatin1String("/resources")))
                                 ++usageRequests;
                         });
    });
    if (!sim.started()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    QUrl url;
    QString user, password;
    QSet<quint16> simPorts;
    sim.run([&](PanelSim& s) {
        url = s.url();
        user = s.demoUser();
        password = s.demoPassword();
        simPorts = {quint16(s.url().port()), quint16(s.socketUrl().port()),
                    quint16(s.nodeUrl().port())};
    });

    VantorApi api(url);
    LiveServers live(api);
    std::vector<VantorServer> servers;
    try {
        QCoro::waitFor(api.init());
        QCoro::waitFor(api.login(user, password));
        servers = QCoro::waitFor(api.servers());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const VantorServer* flooded = nullptr;
    for (const VantorServer& server : servers) {
        bool running = false;
        sim.run([&](PanelSim& s) {
            const sim::Server* record = s.server(server.identifier());
            running = record && record->state == sim::PowerState::Running;
        });
        if (running) {
            flooded = &server;
            break;
        }
    }
    if (servers.size() != size_t(kServers) || !flooded) {
        state.SkipWithError("the list is short or has no running server");
        return;
    }
    sim.run([&](PanelSim& s) { seedFolder(*s.server(flooded->identifier())); });

    for (auto _ : state) {
        const bench::ProcessFigures signedIn = bench::processFigures(simPorts);

        // The list, on a clock of ours, scrolled to the middle.
        qint64 now = 0;
        HomePage home(live, QString());
        home.grid()->setTicking(false);
        home.grid()->setClock([&now] { return now; });
        home.setServers(servers);
        home.resize(1500, 1000);
        home.show();
        QCoreApplication::processEvents();
        QScrollBar* bar = home.grid()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);

        // The folder, listed before the run starts.
        TransferList transfers(api, flooded->identifier());
        FilesTab files(*flooded, api, transfers);
        files.resize(900, 700);
        bool listed = false;
        QObject::connect(&files, &FilesTab::settled, [&listed] { listed = true; });
        files.show();
        if (!pumpUntil([&] { return listed; }, 120'000) || files.model()->rowCount() != kEntries) {
            state.SkipWithError("the folder was not listed in full");
            return;
        }

        // The flooded server's page on its Console tab; the flood starts once it is connected.
        ServerPage page(*flooded, live);
        page.resize(1100, 800);
        qint64 received = 0;
        bool connected = false;
        QObject::connect(&page.session(), &ConsoleSession::output, [&received](const QString& p) {
            if (p.contains(QLatin1String("[flood ")))
                ++received;
        });
        QObject::connect(&page.session(), &ConsoleSession::connectionChanged,
                         [&](const ConsoleConnection& c) {
                             if (c.phase == ConsoleConnection::Phase::Connected && !connected) {
                                 connected = true;
                                 if (floodRate == 0)
                                     return;
                                 const QString id = flooded->identifier();
                                 sim.run([&](PanelSim& s) { s.flood(id, floodRate, kLineBytes); });
                             }
                         });
        page.show();
        if (!pumpUntil([&] { return connected && (received > 0 || floodRate == 0); }, 30'000)) {
            state.SkipWithError("the console did not connect");
            return;
        }

        std::vector<Row> rows;
        QElapsedTimer wall;
        wall.start();
        Period period;
        qint64 lastTick = 0, lastCpu = threadCpuNs();
        int requestsAt = requests, usageAt = usageRequests;
        qint64 receivedAt = received;
        const auto take = [&](const QString& label) {
            Row r{label, bench::processFigures(simPorts), period,
                  double(wall.nsecsElapsed()) / 1e9};
            r.period.requests = requests - requestsAt;
            r.period.usageRequests = usageRequests - usageAt;
            r.period.lines = received - receivedAt;
            requestsAt = requests;
            usageAt = usageRequests;
            receivedAt = received;
            period = Period{};
            printRow(r);
            rows.push_back(r);
            // Reading /proc (the whole memory map for the PSS) is the bench's own work, not a
            // stall.
            lastTick = wall.nsecsElapsed();
            lastCpu = threadCpuNs();
        };
        std::printf("signed in: rss %.1f MiB, %d fds, %d sockets, %d threads; %zu servers, "
                    "%d entries listed, flooding %s at %d lines/s; %d minutes in %d s\n",
                    signedIn.rssMiB, signedIn.fds, signedIn.sockets, signedIn.threads,
                    servers.size(), files.model()->rowCount(), qPrintable(flooded->identifier()),
                    floodRate, kMinutes, wallSeconds);
        take(QStringLiteral("start"));

        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 t = wall.nsecsElapsed(), cpu = threadCpuNs();
            period.maxGapNs = std::max(period.maxGapNs, t - lastTick);
            period.maxBusyNs = std::max(period.maxBusyNs, cpu - lastCpu);
            lastTick = t;
            lastCpu = cpu;
        });
        // Simulated seconds keep pace with the wall clock (several at once when the loop was
        // held up), so the ten minutes end on time however busy the machine is.
        QTimer second;
        second.setInterval(10);
        int simSeconds = 0;
        const qint64 simSecondsTotal = kMinutes * 60;
        QObject::connect(&second, &QTimer::timeout, [&] {
            const qint64 due = std::min(simSecondsTotal, wall.elapsed() * simSecondsTotal /
                                                             (qint64(wallSeconds) * 1000));
            while (simSeconds < due) {
                now += 1000;
                const qint64 before = threadCpuNs();
                home.grid()->tick();
                period.maxTickNs = std::max(period.maxTickNs, threadCpuNs() - before);
                if (++simSeconds % 60 == 0)
                    take(QStringLiteral("min %1").arg(simSeconds / 60));
            }
            if (simSeconds == simSecondsTotal)
                loop.quit();
        });
        ticker.start();
        second.start();
        loop.exec();
        ticker.stop();
        second.stop();
        sim.run([&](PanelSim& s) { s.flood(flooded->identifier(), 0); });

        // Flat: the last minute against the second.
        const Row& second2 = rows.at(2);
        const Row& last = rows.back();
        qint64 lines = 0, worstGap = 0, worstBusy = 0, worstTick = 0;
        int usage = 0;
        for (size_t i = 1; i < rows.size(); ++i) {
            lines += rows[i].period.lines;
            usage += rows[i].period.usageRequests;
            worstGap = std::max(worstGap, rows[i].period.maxGapNs);
            worstBusy = std::max(worstBusy, rows[i].period.maxBusyNs);
            worstTick = std::max(worstTick, rows[i].period.maxTickNs);
        }
        // The heap breathes with the console's buffers: its range from the second minute on, beside
        // the two ends, tells growth from breathing.
        double heapLow = second2.p.heapMiB, heapHigh = second2.p.heapMiB;
        for (size_t i = 2; i < rows.size(); ++i) {
            heapLow = std::min(heapLow, rows[i].p.heapMiB);
            heapHigh = std::max(heapHigh, rows[i].p.heapMiB);
        }
        const double seconds = last.wallSeconds;
        std::printf(
            "end: rss %.1f -> %.1f MiB, heap %.1f -> %.1f MiB (minute 2 -> %d; between %.1f "
            "and %.1f); fds %d "
            "-> %d, sockets %d -> %d, client connections %d -> %d, threads %d -> %d; "
            "%lld lines (%.0f/s), %.1f usage requests a minute; worst gap %.1f ms, "
            "worst busy %.1f ms\n",
            second2.p.rssMiB, last.p.rssMiB, second2.p.heapMiB, last.p.heapMiB, kMinutes, heapLow,
            heapHigh, rows.front().p.fds, last.p.fds, rows.front().p.sockets, last.p.sockets,
            rows.front().p.tcpToPeer, last.p.tcpToPeer, rows.front().p.threads, last.p.threads,
            static_cast<long long>(lines), double(lines) / seconds, double(usage) / kMinutes,
            double(worstGap) / 1e6, double(worstBusy) / 1e6);

        state.SetIterationTime(seconds);
        state.counters["servers"] = double(servers.size());
        state.counters["entries"] = kEntries;
        state.counters["wall_s"] = seconds;
        state.counters["lines"] = double(lines);
        state.counters["lines_per_s"] = double(lines) / seconds;
        state.counters["usage_requests_per_min"] = double(usage) / kMinutes;
        state.counters["cards_alive"] = home.grid()->cardCount();
        state.counters["worst_gap_ms"] = double(worstGap) / 1e6;
        state.counters["worst_busy_ms"] = double(worstBusy) / 1e6;
        state.counters["worst_refresh_tick_ms"] = double(worstTick) / 1e6;
        state.counters["rss_start_MiB"] = rows.front().p.rssMiB;
        state.counters["rss_min2_MiB"] = second2.p.rssMiB;
        state.counters["rss_end_MiB"] = last.p.rssMiB;
        state.counters["pss_end_MiB"] = last.p.pssMiB;
        state.counters["heap_min2_MiB"] = second2.p.heapMiB;
        state.counters["heap_end_MiB"] = last.p.heapMiB;
        state.counters["heap_growth_min2_to_end_MiB"] = last.p.heapMiB - second2.p.heapMiB;
        state.counters["heap_range_from_min2_MiB"] = heapHigh - heapLow;
        state.counters["fds_start"] = rows.front().p.fds;
        state.counters["fds_end"] = last.p.fds;
        state.counters["fds_max"] =
            std::max_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                return a.p.fds < b.p.fds;
            })->p.fds;
        state.counters["sockets_start"] = rows.front().p.sockets;
        state.counters["sockets_end"] = last.p.sockets;
        state.counters["client_connections_start"] = rows.front().p.tcpToPeer;
        state.counters["client_connections_end"] = last.p.tcpToPeer;
        state.counters["threads_start"] = rows.front().p.threads;
        state.counters["threads_end"] = last.p.threads;
    }
}

} // namespace

BENCHMARK(BM_Load)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    heap::returnLargeBlocks(); // as the program does
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    VantorTheme::apply(app);
    motion::setEnabled(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
