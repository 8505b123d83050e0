// Console ingest through a real loopback WebSocket: the simulator, on a thread of its own, floods
// a running server's console with ~100-byte ANSI-coloured lines, one per frame, as the daemon
// sends them; the client reads them with its real console session, state and pane, offscreen,
// with the event loop running as in the program.
//
// Reported per run: lines per second (wall clock from the first line to the last, and per second
// of the client thread's CPU time: on a shared 2-core machine the sender competes for the same
// cores), lines the simulator dropped for a slow reader (its 8-message buffer), the longest
// event-loop stall (the largest gap between ticks of a 1 ms timer) beside the most CPU time the
// client thread spent between two ticks (the stall that is our own work, not time off the CPU on
// a loaded machine), and the resident memory
// before, once the 10,000-line scrollback is full, and after 1,000,000 lines, with the peak.
// The same feed through the naive pane (the whole 500-piece text set again per piece) gives the
// floor to beat. A third run has Find open on a term that one line in a hundred holds. Every
// run also prints the load average beside its figures (the machine may be shared), the read
// slice, the most messages the session held queued, and what the longest turn was made of.

#include "core/client.h"
#include "core/console_session.h"
#include "core/heap.h"
#include "panel_sim.h"
#include "sim_thread.h"
#include "theme.h"
#include "ui/pages/server/console_view.h"
#include "view_state/console_state.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

// What took the time in a turn: every event the interface thread delivers from its loop (not
// nested ones), with its receiver, kept when it took over 0.3 ms. The worst turn of a run is
// printed with its parts, so a long turn can be told apart: the console's read of queued
// messages, the pane's catch-up, a paint, a socket read.
struct Delivery {
    QString what;
    qint64 ns;
};
std::vector<Delivery> turnDeliveries;

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        --_depth;
        if (ns > 300'000)
            turnDeliveries.push_back({nameOf(receiver, event), ns});
        return result;
    }

private:
    static QString nameOf(QObject* receiver, QEvent* event) {
        if (!receiver->objectName().isEmpty())
            return receiver->objectName();
        switch (event->type()) {
        case QEvent::SockAct:
            return QStringLiteral("socket read");
        case QEvent::UpdateRequest:
            return QStringLiteral("paint");
        default:
            return QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char('/') +
                   QString::number(int(event->type()));
        }
    }
    int _depth = 0;
};

constexpr qint64 kLines = 1'000'000;
constexpr int kLineBytes = 100;
// Lines a second asked of the simulator: above the 200,000 aimed at, so that the reader, not the
// sender, sets the pace (the simulator's own thread tops out near this on these machines).
constexpr int kFloodRate = 300'000;

qint64 naiveLines() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VANTOR_BENCH_NAIVE_LINES", &ok);
    return ok && n > 0 ? n : 500; // ~20 lines a second: a longer run tells nothing more
}

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Resident and peak resident memory in MiB, from /proc/self/status.
std::pair<double, double> memoryMiB() {
    double rss = 0, peak = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long kb = 0;
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
                rss = double(kb) / 1024.0;
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                peak = double(kb) / 1024.0;
        }
        std::fclose(f);
    }
    return {rss, peak};
}

template <typename T> T wait(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    auto runner = run();
    if (!result)
        loop.exec();
    return std::move(*result);
}

void wait(QCoro::Task<> task) {
    bool done = false;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto runner = run();
    if (!done)
        loop.exec();
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Pane {
    virtual ~Pane() = default;
    virtual void startFind(const QString&) {}
    virtual void piece(const QString& piece) = 0;
    virtual QWidget* widget() = 0;
};

struct ConsolePane : Pane {
    ConsoleState state;
    ConsoleView view{state};
    void piece(const QString& p) override {
        state.append(p);
        view.stateChanged();
    }
    QWidget* widget() override { return &view; }
    void startFind(const QString& text) override { view.find(text); }
};

// The original design: 500 pieces joined without separators, the whole text set again for every
// piece.
struct NaivePane : Pane {
    std::deque<QString> pieces;
    QPlainTextEdit edit;
    NaivePane() {
        edit.setReadOnly(true);
        edit.setUndoRedoEnabled(false);
        edit.setFont(VantorTheme::consoleFont(13));
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    void piece(const QString& p) override {
        pieces.push_back(p);
        if (pieces.size() > 500)
            pieces.pop_front();
        QString text;
        for (const QString& s : pieces)
            text += s;
        edit.setPlainText(text);
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    }
    QWidget* widget() override { return &edit; }
};

struct Result {
    qint64 received = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double maxStallMs = 0;
    double maxBusyMs = 0; // CPU time of the client thread between two ticks, at most
    double rssBefore = 0, rssFull = 0, rssAfter = 0, peak = 0;
    qsizetype maxQueued = 0;
    // Over all turns while lines came: how many gaps (and how much own work) passed a 60 Hz
    // frame, and the 99.9th percentile of each, which a one-off cannot move.
    int stallsOver16 = 0, busyOver16 = 0;
    double stallP999Ms = 0, busyP999Ms = 0;
    double loadBefore = 0, loadAfter = 0;
    QString worstTurn; // its parts, as "what ms, ..."
};

Result ingest(Pane& pane, qint64 lines, const QString& find = {}) {
    bench::SimThread sim({}, [](PanelSim& s) {
        s.setRecording(false);
        s.timings().consoleLineMs = 600'000; // only the flood speaks
    });
    if (!sim.started())
        qFatal("the simulator did not start");
    QUrl url;
    sim.run([&url](PanelSim& s) { url = s.url(); });
    VantorApi api(url);
    wait(api.init());
    QString user, password;
    sim.run([&](PanelSim& s) {
        user = s.demoUser();
        password = s.demoPassword();
    });
    wait(api.login(user, password));
    QString running;
    for (const VantorServer& server : wait(api.servers())) {
        sim.run([&](PanelSim& s) {
            const sim::Server* state = s.server(server.identifier());
            if (running.isEmpty() && state && state->state == sim::PowerState::Running)
                running = server.identifier();
        });
    }

    QWidget* w = pane.widget();
    w->resize(900, 520);
    w->show();
    QCoreApplication::processEvents();

    Result r;
    r.loadBefore = loadAverage();
    r.rssBefore = memoryMiB().first;
    ConsoleSession session(api, running);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 firstNs = -1, lastNs = 0, cpuStart = 0;
    qint64 lastTick = 0, maxGap = 0, lastCpu = 0, maxBusy = 0;
    std::vector<qint64> gaps, busy;
    bool flooding = false;
    QObject::connect(&session, &ConsoleSession::output, [&](const QString& piece) {
        if (!piece.contains(QLatin1String("[flood ")))
            return; // the replayed log
        if (firstNs < 0) {
            firstNs = clock.nsecsElapsed();
            cpuStart = threadCpuNs();
            lastTick = firstNs;
            lastCpu = cpuStart;
        }
        pane.piece(piece);
        lastNs = clock.nsecsElapsed();
        if (++r.received == ConsoleState::kMaxLines * 2)
            r.rssFull = memoryMiB().first;
        if (r.received == 1 && !find.isEmpty())
            pane.startFind(find);
    });
    QObject::connect(&session, &ConsoleSession::connectionChanged, [&](const ConsoleConnection& c) {
        if (c.phase != ConsoleConnection::Phase::Connected || flooding)
            return;
        flooding = true;
        sim.run([&](PanelSim& s) { s.flood(running, kFloodRate, kLineBytes, lines); });
    });
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (firstNs >= 0 && r.received < lines) {
            maxGap = std::max(maxGap, now - lastTick);
            maxBusy = std::max(maxBusy, cpu - lastCpu);
            gaps.push_back(now - lastTick);
            if (now - lastTick == maxGap) {
                QStringList parts;
                for (const Delivery& d : turnDeliveries)
                    parts << QStringLiteral("%1 %2").arg(d.what).arg(double(d.ns) / 1e6, 0, 'f', 1);
                r.worstTurn = parts.join(QStringLiteral(", "));
            }
            busy.push_back(cpu - lastCpu);
            r.maxQueued = std::max(r.maxQueued, session.queued());
        }
        lastTick = now;
        lastCpu = cpu;
        turnDeliveries.clear();
        // Done when everything came, or nothing more for a while (the rest was dropped).
        if (r.received == lines || (firstNs >= 0 && now - lastNs > 1'000'000'000))
            loop.quit();
    });
    clock.start();
    session.start();
    ticker.start();
    loop.exec();
    r.cpuSeconds = double(threadCpuNs() - cpuStart) / 1e9;
    r.seconds = double(lastNs - firstNs) / 1e9;
    r.maxStallMs = double(maxGap) / 1e6;
    r.maxBusyMs = double(maxBusy) / 1e6;
    const auto over16 = [](const std::vector<qint64>& v) {
        return int(std::count_if(v.begin(), v.end(), [](qint64 ns) { return ns > 16'000'000; }));
    };
    const auto p999 = [](std::vector<qint64> v) {
        if (v.empty())
            return 0.0;
        const auto at = v.begin() + qsizetype(double(v.size() - 1) * 0.999);
        std::nth_element(v.begin(), at, v.end());
        return double(*at) / 1e6;
    };
    r.stallsOver16 = over16(gaps);
    r.busyOver16 = over16(busy);
    r.stallP999Ms = p999(gaps);
    r.busyP999Ms = p999(busy);
    const auto [rss, peak] = memoryMiB();
    r.rssAfter = rss;
    r.peak = peak;
    r.loadAfter = loadAverage();
    session.close();
    w->hide();
    return r;
}

void report(benchmark::State& state, const Result& r, qint64 sent) {
    state.SetIterationTime(std::max(r.seconds, 1e-9));
    state.SetItemsProcessed(r.received);
    if (!r.worstTurn.isEmpty())
        state.SetLabel(QStringLiteral("longest turn: %1").arg(r.worstTurn).toStdString());
    state.counters["lines_per_s"] = double(r.received) / std::max(r.seconds, 1e-9);
    state.counters["lines_per_cpu_s"] = double(r.received) / std::max(r.cpuSeconds, 1e-9);
    state.counters["lines_sent"] = double(sent);
    state.counters["lines_dropped"] = double(sent - r.received);
    state.counters["max_stall_ms"] = r.maxStallMs;
    state.counters["max_busy_ms"] = r.maxBusyMs;
    state.counters["rss_before_MiB"] = r.rssBefore;
    state.counters["rss_full_MiB"] = r.rssFull;
    state.counters["rss_after_MiB"] = r.rssAfter;
    state.counters["rss_peak_MiB"] = r.peak;
    state.counters["max_queued"] = double(r.maxQueued);
    state.counters["stalls_over_16ms"] = r.stallsOver16;
    state.counters["busy_over_16ms"] = r.busyOver16;
    state.counters["stall_p999_ms"] = r.stallP999Ms;
    state.counters["busy_p999_ms"] = r.busyP999Ms;
    state.counters["read_slice_KiB"] = double(ConsoleChannel::kReadSlice) / 1024.0;
    state.counters["load_before"] = r.loadBefore;
    state.counters["load_after"] = r.loadAfter;
}

double consoleRate = 0, naiveRate = 0;

void BM_ConsoleIngest(benchmark::State& state) {
    Result r;
    for (auto _ : state) {
        ConsolePane pane;
        r = ingest(pane, kLines);
        report(state, r, kLines);
    }
    consoleRate = double(r.received) / r.seconds;
}

// Find open during the flood: new output is searched for the term as it comes.
void BM_ConsoleIngestFind(benchmark::State& state) {
    for (auto _ : state) {
        ConsolePane pane;
        const Result r = ingest(pane, kLines, QStringLiteral("00 INFO"));
        report(state, r, kLines);
        state.counters["find_matches"] = double(pane.view.matches().size());
    }
}

void BM_ConsoleIngestNaive(benchmark::State& state) {
    Result r;
    const qint64 lines = naiveLines();
    for (auto _ : state) {
        NaivePane pane;
        r = ingest(pane, lines);
        report(state, r, lines);
    }
    naiveRate = double(r.received) / r.seconds;
}

} // namespace

BENCHMARK(BM_ConsoleIngest)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleIngestFind)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleIngestNaive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    heap::returnLargeBlocks(); // as the program does
    TimedApplication app(argc, argv);
    VantorTheme::apply(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (consoleRate > 0 && naiveRate > 0)
        std::printf("console %.0f lines/s, naive rebuild %.0f lines/s, ratio %.1f\n", consoleRate,
                    naiveRate, consoleRate / naiveRate);
    return 0;
}
