// Start-up under a virtual display: the shipped program (bundle/VantorHosting, started as
// `./dev run` starts it) beside a bare Qt window (bare_window) on the same X server in the same
// run, taken in turns so that both see the same load.
//
// Each start writes its painted frames to a trace file (VANTOR_TRACE_STARTUP): the program
// stamps the monotonic clock after each paint of a shown, exposed window has been flushed, with
// the page then on screen. Times run from just before the process is started. Reported, as
// medians over the runs:
// - first: the first painted frame with content (the client's splash);
// - page: the first frame of the page asked for (the sign-in page with an empty profile; the
//   server list after a stored sign-in, with 50 servers);
// - settled: the last frame before the window stays unpainted for 200 ms, from the page on;
// - PSS (from /proc/PID/smaps_rollup) once settled, with its anonymous and file-backed parts.
// The stored sign-in is a cookie session made by signing in to the in-process simulator with
// the client's own code, into a profile the program then starts with (no credential store:
// the session bus is pointed at nothing, as `./dev run` does).
//
// VANTOR_STARTUP_RUNS sets the number of starts of each (default 7). VANTOR_STARTUP_COMPARE may
// name another build's VantorHosting (one that writes the same trace): it is started in the same
// turns, with the same profiles, and shown in rows of its own, for a before/after under the
// same load.

#include "core/client.h"
#include "panel_sim.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kQuietMs = 200;
constexpr int kServers = 50;
// A page that keeps repainting (an animation that never ends) is reported as never settled.
constexpr int kSettleLimitMs = 4000;
constexpr int kStartLimitMs = 20000;

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Pss {
    double total = -1, anon = -1, file = -1;
};

Pss pssOf(qint64 pid) {
    Pss out;
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const double mib = parts.at(1).toDouble() / 1024.0;
        if (parts.at(0) == "Pss:")
            out.total = mib;
        else if (parts.at(0) == "Pss_Anon:")
            out.anon = mib;
        else if (parts.at(0) == "Pss_File:")
            out.file = mib;
    }
    return out;
}

struct Frame {
    qint64 ns;
    QString page;
};

std::vector<Frame> framesIn(const QString& path) {
    std::vector<Frame> frames;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return frames;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && parts.at(1) == "frame")
            frames.push_back({parts.at(0).toLongLong(),
                              parts.size() > 2 ? QString::fromUtf8(parts.at(2)) : QString()});
    }
    return frames;
}

struct Start {
    bool ok = false;
    QString why;
    double firstMs = -1, pageMs = -1, settledMs = -1;
    bool settled = false; // the window stayed unpainted for kQuietMs within kSettleLimitMs
    Pss pss;
};

// Starts `program`, waits for the first frame showing `page` ("" for any) and for the window to
// settle, reads its memory, and stops it.
Start startOnce(const QString& program, QProcessEnvironment env, const QString& page) {
    Start out;
    QTemporaryDir scratch;
    const QString trace = scratch.filePath(QStringLiteral("trace"));
    env.insert(QStringLiteral("VANTOR_TRACE_STARTUP"), trace);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(scratch.filePath(QStringLiteral("stderr")));
    const qint64 t0 = monotonicNs();
    process.start();
    if (!process.waitForStarted(5000)) {
        out.why = QStringLiteral("%1 did not start").arg(program);
        return out;
    }
    auto ms = [t0](qint64 ns) { return double(ns - t0) / 1e6; };
    std::optional<qint64> pageAt;
    while (true) {
        pump(10);
        const qint64 now = monotonicNs();
        const std::vector<Frame> frames = framesIn(trace);
        if (!frames.empty() && out.firstMs < 0)
            out.firstMs = ms(frames.front().ns);
        if (!pageAt) {
            for (const Frame& frame : frames)
                if (page.isEmpty() || frame.page == page) {
                    pageAt = frame.ns;
                    out.pageMs = ms(frame.ns);
                    break;
                }
        }
        if (pageAt) {
            const qint64 last = frames.back().ns;
            if (now - last >= qint64(kQuietMs) * 1'000'000) {
                out.settledMs = ms(last);
                out.settled = true;
                break;
            }
            if (now - *pageAt > qint64(kSettleLimitMs) * 1'000'000)
                break; // never settles: said so, memory taken all the same
        }
        if (process.state() != QProcess::Running) {
            out.why =
                QStringLiteral("%1 ended early (code %2)").arg(program).arg(process.exitCode());
            return out;
        }
        if (now - t0 > qint64(kStartLimitMs) * 1'000'000) {
            out.why = QStringLiteral("%1 showed no %2 in %3 s")
                          .arg(program, page.isEmpty() ? QStringLiteral("frame") : page)
                          .arg(kStartLimitMs / 1000);
            break;
        }
    }
    if (pageAt) {
        out.pss = pssOf(process.processId());
        out.ok = true;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return out;
}

// A start that never settled counts as slower than every one that did (it is in the series as
// infinity), so leaving it out can never make the median look better; a median that lands on
// one reads -1, "never settled".
double median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double m = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return std::isfinite(m) ? m : -1;
}

struct Series {
    std::vector<double> first, page, settled, pss, anon, file;
    int failed = 0;
    int unsettled = 0;
    QString why;
    void add(const Start& s) {
        if (!s.ok) {
            ++failed;
            why = s.why;
            return;
        }
        first.push_back(s.firstMs);
        page.push_back(s.pageMs);
        settled.push_back(s.settled ? s.settledMs : std::numeric_limits<double>::infinity());
        unsettled += s.settled ? 0 : 1;
        pss.push_back(s.pss.total);
        anon.push_back(s.pss.anon);
        file.push_back(s.pss.file);
    }
};

class VirtualDisplay {
public:
    bool start(const QString& folder) {
        const QString named = QDir(folder).filePath(QStringLiteral("display"));
        // Xvfb picks a free display and names it on the descriptor given.
        _process.setProgram(QStringLiteral("/bin/sh"));
        _process.setArguments(
            {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1600x900x24 "
                                                  "-nolisten tcp 3>'%1' 2>/dev/null")
                                       .arg(named)});
        _process.start();
        for (int i = 0; i < 300; ++i) {
            QFile f(named);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray n = f.readAll().trimmed();
                if (!n.isEmpty()) {
                    _display = QStringLiteral(":") + QString::fromLatin1(n);
                    return true;
                }
            }
            QThread::msleep(20);
        }
        return false;
    }
    QString name() const { return _display; }
    ~VirtualDisplay() {
        _process.terminate();
        if (!_process.waitForFinished(3000))
            _process.kill();
        _process.waitForFinished(2000);
    }

private:
    QProcess _process;
    QString _display;
};

// A profile folder as `./dev run` gives the program: its own home and data folders, no bus.
QProcessEnvironment profileEnv(const QString& profile, const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profile);
    env.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/cache"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=%1/no-session-bus").arg(profile));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Signs in to the simulator with the client's own code, so that the cookie session lands in
// the profile's data folder where the program finds it.
bool storeSession(PanelSim& sim, const QString& profile) {
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (profile + QStringLiteral("/data")).toUtf8());
    bool ok = false;
    {
        auto api = std::make_unique<VantorApi>(sim.url());
        QEventLoop loop;
        auto signIn = [](VantorApi* client, QString user, QString password, bool* done,
                         QEventLoop* waiting) -> QCoro::Task<> {
            try {
                co_await client->init();
                *done = co_await client->login(std::move(user), std::move(password));
            } catch (...) {
            }
            waiting->quit();
        };
        auto task = signIn(api.get(), sim.demoUser(), sim.demoPassword(), &ok, &loop);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    qputenv("XDG_DATA_HOME", before);
    return ok;
}

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

void BM_StartUp(benchmark::State& state) {
    const int runs = qEnvironmentVariableIsSet("VANTOR_STARTUP_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("VANTOR_STARTUP_RUNS"))
                         : 7;
    QTemporaryDir work;
    VirtualDisplay display;
    if (!display.start(work.path())) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    PanelSim::Options options;
    options.servers = kServers;
    PanelSim sim(options);
    if (!sim.start()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    const QString signedIn = work.filePath(QStringLiteral("signed-in"));
    if (!storeSession(sim, signedIn)) {
        state.SkipWithError("signing in to the simulator failed");
        return;
    }

    const QString other = qEnvironmentVariable("VANTOR_STARTUP_COMPARE");
    // The compared program signs in from a profile of its own: whatever it does to its stored
    // session cannot cost the other program its starts.
    const QString otherSignedIn = work.filePath(QStringLiteral("other-signed-in"));
    if (!other.isEmpty() && !storeSession(sim, otherSignedIn)) {
        state.SkipWithError("signing in to the simulator failed");
        return;
    }
    Series bare, signInPage, grid, otherSignIn, otherGrid;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            // A fresh, empty profile for each start without a session.
            const QString empty = work.filePath(QStringLiteral("empty-%1").arg(i));
            const QString bareProfile = work.filePath(QStringLiteral("bare-%1").arg(i));
            QDir().mkpath(empty);
            QDir().mkpath(bareProfile);
            QProcessEnvironment env = profileEnv(bareProfile, display.name());
            bare.add(startOnce(QStringLiteral(VANTOR_BARE_WINDOW), env, QString()));

            env = profileEnv(empty, display.name());
            env.insert(QStringLiteral("VANTOR_PANEL_URL"), sim.url().toString());
            signInPage.add(
                startOnce(QStringLiteral(VANTOR_HOST_PROGRAM), env, QStringLiteral("LoginPage")));

            env = profileEnv(signedIn, display.name());
            env.insert(QStringLiteral("VANTOR_PANEL_URL"), sim.url().toString());
            grid.add(
                startOnce(QStringLiteral(VANTOR_HOST_PROGRAM), env, QStringLiteral("HomePage")));

            if (!other.isEmpty()) {
                const QString otherEmpty = work.filePath(QStringLiteral("other-empty-%1").arg(i));
                QDir().mkpath(otherEmpty);
                env = profileEnv(otherEmpty, display.name());
                env.insert(QStringLiteral("VANTOR_PANEL_URL"), sim.url().toString());
                otherSignIn.add(startOnce(other, env, QStringLiteral("LoginPage")));
                env = profileEnv(otherSignedIn, display.name());
                env.insert(QStringLiteral("VANTOR_PANEL_URL"), sim.url().toString());
                otherGrid.add(startOnce(other, env, QStringLiteral("HomePage")));
            }
        }
    }
    const double loadAfter = loadAverage();

    for (const Series* s : {&bare, &signInPage, &grid, &otherSignIn, &otherGrid})
        if (s->failed)
            std::printf("startup: %d start(s) failed: %s\n", s->failed, qPrintable(s->why));
    for (const Series* s : {&bare, &signInPage, &grid, &otherSignIn, &otherGrid})
        if (s->unsettled)
            std::printf("startup: %d start(s) kept painting for %d ms after the page came: "
                        "counted as slowest\n",
                        s->unsettled, kSettleLimitMs);
    if (bare.first.empty() || signInPage.page.empty() || grid.page.empty()) {
        state.SkipWithError("no complete start of every kind");
        return;
    }

    const double bareFirst = median(bare.first);
    auto& c = state.counters;
    c["runs"] = runs;
    c["bare_first_ms"] = bareFirst;
    c["bare_settled_ms"] = median(bare.settled);
    c["signin_first_frame_ms"] = median(signInPage.first);
    c["signin_page_ms"] = median(signInPage.page);
    c["signin_settled_ms"] = median(signInPage.settled);
    c["signin_settled_per_bare_first"] = median(signInPage.settled) / bareFirst;
    c["signin_unsettled_starts"] = signInPage.unsettled;
    c["grid_unsettled_starts"] = grid.unsettled;
    c["grid_first_frame_ms"] = median(grid.first);
    c["grid_page_ms"] = median(grid.page);
    c["grid_settled_ms"] = median(grid.settled);
    c["pss_bare_mib"] = median(bare.pss);
    c["pss_bare_anon_mib"] = median(bare.anon);
    c["pss_signin_mib"] = median(signInPage.pss);
    c["pss_signin_anon_mib"] = median(signInPage.anon);
    c["pss_signin_file_mib"] = median(signInPage.file);
    c["pss_grid_mib"] = median(grid.pss);
    c["pss_grid_anon_mib"] = median(grid.anon);
    c["pss_grid_file_mib"] = median(grid.file);
    c["load_before"] = loadBefore;
    c["load_after"] = loadAfter;

    std::printf("\nstart-up, medians of %d starts each (ms from process start; -1: never "
                "settled)\n",
                runs);
    // PSS shares the libraries' pages with every other process mapping them at the time; the
    // anonymous part is the program's own and moves less with what else runs.
    std::printf("  %-40s %7s %7s %8s %8s %9s\n", "", "first", "page", "settled", "PSS MiB",
                "anon MiB");
    std::printf("  %-40s %7.0f %7s %8.0f %8.1f %9.1f\n", "bare Qt window", bareFirst, "-",
                median(bare.settled), median(bare.pss), median(bare.anon));
    std::printf("  %-40s %7.0f %7.0f %8.0f %8.1f %9.1f\n", "client, sign-in page",
                median(signInPage.first), median(signInPage.page), median(signInPage.settled),
                median(signInPage.pss), median(signInPage.anon));
    std::printf("  %-40s %7.0f %7.0f %8.0f %8.1f %9.1f\n",
                "client, 50 servers after stored sign-in", median(grid.first), median(grid.page),
                median(grid.settled), median(grid.pss), median(grid.anon));
    if (!otherSignIn.page.empty())
        std::printf("  %-40s %7.0f %7.0f %8.0f %8.1f %9.1f\n", "compared program, sign-in page",
                    median(otherSignIn.first), median(otherSignIn.page),
                    median(otherSignIn.settled), median(otherSignIn.pss), median(otherSignIn.anon));
    if (!otherGrid.page.empty())
        std::printf("  %-40s %7.0f %7.0f %8.0f %8.1f %9.1f\n", "compared program, 50 servers",
                    median(otherGrid.first), median(otherGrid.page), median(otherGrid.settled),
                    median(otherGrid.pss), median(otherGrid.anon));
    if (!otherSignIn.page.empty())
        std::printf("  compared program: settled sign-in page / bare first paint %.2f\n",
                    median(otherSignIn.settled) / bareFirst);
    std::printf("  settled sign-in page / bare first paint: %.2f (target 1.30); PSS with the grid "
                "%.1f MiB (target 32)\n",
                median(signInPage.settled) / bareFirst, median(grid.pss));
    std::printf("  load average %.2f before, %.2f after\n\n", loadBefore, loadAfter);
    std::fflush(stdout);
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The names under which the client keeps its cookie store.
    QCoreApplication::setOrganizationName(QStringLiteral("Vantor Hosting"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantor Hosting"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
