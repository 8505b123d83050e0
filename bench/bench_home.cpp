// The server list with 5,000 servers, signed in to the in-process simulator seeded with 5,000.
//
// Reported: the time to the first drawn page (built, given the list, shown, painted), the time
// until every card built has its figures, the number of cards alive and of usage requests sent
// against the number of cards that fit the viewport plus one screen, the time to apply a search
// that keeps half of the servers, and the resident memory: its peak, and what the page costs
// per server at 500 and at 5,000 servers.
//
// Live figures, on a simulated clock with the grid scrolled to the middle: usage requests in a
// minute beside the cards on screen (each may ask twice a minute), none in a minimised minute,
// and the heap over ten minutes of refreshes.

#include "core/live_servers.h"
#include "panel_sim.h"
#include "theme.h"
#include "ui/controls/motion.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/server_card.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardPaths>

#include <QEventLoop>
#include <QLayout>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kServers = 5000;
const QSize kWindow(1500, 1000); // three columns

double rssMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Heap bytes in use: what the page holds, without the allocator's retained free pages.
double heapMiB() {
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// One pass of a real event loop, as the program runs under one: posted events, network
// completions and the deletion of dropped cards.
void pump() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Panel {
    std::unique_ptr<PanelSim> sim;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<LiveServers> live;
    std::vector<VantorServer> servers;
};

Panel& panel() {
    static Panel shared = [] {
        Panel p;
        PanelSim::Options options;
        options.servers = kServers;
        p.sim = std::make_unique<PanelSim>(options);
        if (!p.sim->start())
            std::abort();
        p.api = std::make_unique<VantorApi>(p.sim->url());
        p.live = std::make_unique<LiveServers>(*p.api);
        QCoro::waitFor(p.api->init());
        QCoro::waitFor(p.api->login(p.sim->demoUser(), p.sim->demoPassword()));
        p.servers = QCoro::waitFor(p.api->servers());
        return p;
    }();
    return shared;
}

int usageRequests(const PanelSim& sim) {
    int n = 0;
    for (const SimRequest& r : sim.requests())
        if (r.path.endsWith(QLatin1String("/resources")))
            ++n;
    return n;
}

std::unique_ptr<HomePage> makePage(LiveServers& live) {
    auto page = std::make_unique<HomePage>(live, QString());
    page->resize(kWindow);
    return page;
}

// Runs the event loop until every card on screen has its figures (or 30 s have passed); the
// cards in the margin ask only once they come into view.
bool awaitFigures(HomePage& page) {
    QDeadlineTimer deadline(30000);
    for (;;) {
        bool all = true;
        for (home_detail::Card* card : page.grid()->cards())
            all = all && (card->state().usage.has_value() || !page.grid()->onScreen(card));
        if (all)
            return true;
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Cards that fit the viewport plus one screen of margin: every row meeting two screens' height,
// counting a row cut at either end.
int bound(const home_detail::CardGrid& grid) {
    const int pitch = grid.cardSize().height() + home_detail::CardGrid::kGap;
    return (2 * grid.viewport()->height() / pitch + 2) * grid.columns();
}

void BM_HomeFirstPage(benchmark::State& state) {
    Panel& p = panel();
    const double rssBefore = rssMiB();
    for (auto _ : state) {
        p.sim->clearRequests();
        QElapsedTimer clock;
        clock.start();
        auto page = makePage(*p.live);
        page->setServers(p.servers);
        page->show();
        pump(); // layout and the first frame
        const QPixmap frame = page->grab();
        const double drawn = double(clock.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(frame);
        if (!awaitFigures(*page)) {
            state.SkipWithError("figures did not arrive");
            return;
        }
        const double figures = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(drawn);
        const home_detail::CardGrid& grid = *page->grid();
        state.counters["servers"] = double(grid.servers().size());
        state.counters["first_page_ms"] = drawn * 1e3;
        state.counters["figures_ms"] = figures * 1e3;
        state.counters["cards_alive"] = grid.cardCount();
        state.counters["cards_created"] = grid.cardsCreated();
        state.counters["usage_requests"] = usageRequests(*p.sim);
        state.counters["bound_cards"] = bound(grid);
        state.counters["rss_before_MiB"] = rssBefore;
        state.counters["rss_after_MiB"] = rssMiB();
        state.counters["peak_rss_MiB"] = peakRssMiB();
    }
}

// A search that keeps every other server: every kept card moves, half the cards go, and the
// rows in view fill with cards of servers from further down.
void BM_HomeSearchHalf(benchmark::State& state) {
    Panel& p = panel();
    auto page = makePage(*p.live);
    page->setServers(p.servers);
    page->show();
    pump();
    awaitFigures(*page);
    std::vector<VantorServer> half;
    for (size_t i = 0; i < p.servers.size(); i += 2)
        half.push_back(p.servers[i]);

    // The same list again: the record handling alone, no card comes or goes.
    QElapsedTimer same;
    same.start();
    page->setServers(p.servers);
    const double sameMs = double(same.nsecsElapsed()) / 1e6;

    double worstMs = 0, setMsTotal = 0;
    int created = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page->setServers(p.servers);
        pump();
        const int createdBefore = page->grid()->cardsCreated();
        std::vector<VantorServer> list = half; // the controller hands over a fresh list
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        page->setServers(std::move(list));
        const double setMs = double(clock.nsecsElapsed()) / 1e6;
        const QPixmap frame = page->grab();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(frame);
        state.SetIterationTime(ms / 1e3);
        worstMs = std::max(worstMs, ms);
        setMsTotal += setMs;
        created += page->grid()->cardsCreated() - createdBefore;
        ++runs;
    }
    state.counters["servers_after"] = double(half.size());
    state.counters["same_list_ms"] = sameMs;
    state.counters["worst_ms"] = worstMs;
    state.counters["set_servers_ms"] = setMsTotal / std::max(1, runs);
    state.counters["cards_created_per_search"] = double(created) / std::max(1, runs);
    state.counters["cards_alive"] = page->grid()->cardCount();
}

// What the page costs in memory as the list grows: the heap the page holds with `n` servers,
// per server, then after scrolling through the whole list (every card built and dropped once).
// Cards are bounded by the viewport, so what stays grows with the records only.
void BM_HomeMemory(benchmark::State& state) {
    Panel& p = panel();
    p.sim->setRecording(false); // the simulator's log of requests is not the page's
    const size_t n = size_t(state.range(0));
    {
        // Warm up: fonts, style, connections and caches that any first page would set up.
        auto warm = makePage(*p.live);
        warm->setServers(std::vector<VantorServer>(p.servers.begin(), p.servers.begin() + 50));
        warm->show();
        pump();
        awaitFigures(*warm);
    }
    for (auto _ : state) {
        QElapsedTimer spent; // the iteration's own time: what it measures is memory
        spent.start();
        pump();
        const double heapBefore = heapMiB();
        const double rssBefore = rssMiB();
        auto page = makePage(*p.live);
        std::vector<VantorServer> list(p.servers.begin(), p.servers.begin() + long(n));
        const double heapRecords = heapMiB();
        page->setServers(std::move(list)); // not shown yet: the records and their index only
        state.counters["index_bytes_per_server"] =
            (heapMiB() - heapRecords) * 1048576.0 / double(n);
        state.counters["records_bytes_per_server"] =
            (heapMiB() - heapBefore) * 1048576.0 / double(n);
        page->show();
        pump();
        awaitFigures(*page);
        pump();
        const double heap = heapMiB() - heapBefore;
        state.SetIterationTime(double(spent.nsecsElapsed()) / 1e9);
        state.counters["page_heap_MiB"] = heap;
        state.counters["heap_bytes_per_server"] = heap * 1048576.0 / double(n);
        state.counters["cards_alive"] = page->grid()->cardCount();

        QScrollBar* bar = page->grid()->verticalScrollBar();
        const int step = std::max(1, page->grid()->viewport()->height() / 2);
        for (int v = 0; v < bar->maximum(); v += step) {
            bar->setValue(v);
            pump();
        }
        bar->setValue(bar->maximum());
        awaitFigures(*page);
        pump();
        state.counters["cards_alive_at_end"] = page->grid()->cardCount();
        state.counters["cards_created_scrolling"] = page->grid()->cardsCreated();
        state.counters["page_heap_MiB_after_scroll"] = heapMiB() - heapBefore;
        state.counters["rss_growth_MiB_after_scroll"] = rssMiB() - rssBefore;
    }
    p.sim->setRecording(true);
}

// One card: built, laid out and painted (its fetch is sent, not awaited).
void BM_HomeCard(benchmark::State& state) {
    Panel& p = panel();
    QWidget host;
    host.resize(480, 360);
    host.show();
    pump();
    size_t i = 0;
    double buildNs = 0, layoutNs = 0, paintNs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto* card = new home_detail::Card(
            p.servers[i++ % p.servers.size()], *p.live, [] { return qint64(0); }, &host);
        card->refresh();
        const qint64 built = clock.nsecsElapsed();
        card->setGeometry(0, 0, 460, 340);
        card->show();
        card->layout()->activate();
        const qint64 laid = clock.nsecsElapsed();
        const QPixmap frame = card->grab();
        benchmark::DoNotOptimize(frame);
        const qint64 all = clock.nsecsElapsed();
        buildNs += double(built);
        layoutNs += double(laid - built);
        paintNs += double(all - laid);
        state.SetIterationTime(double(all) / 1e9);
        state.PauseTiming();
        delete card;
        pump();
        state.ResumeTiming();
    }
    const double runs = double(std::max<int64_t>(1, state.iterations()));
    state.counters["build_ms"] = buildNs / runs / 1e6;
    state.counters["layout_ms"] = layoutNs / runs / 1e6;
    state.counters["paint_ms"] = paintNs / runs / 1e6;
}

// Runs the event loop until no card on screen has a request under way.
void awaitQuiet(HomePage& page) {
    QDeadlineTimer deadline(30000);
    for (;;) {
        bool busy = false;
        for (home_detail::Card* card : page.grid()->cards())
            busy = busy || card->fetching();
        if (!busy || deadline.hasExpired())
            return;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// One simulated minute (60 ticks a second apart); the usage requests sent in it.
int simulatedMinute(PanelSim& sim, HomePage& page, qint64& now) {
    const int before = usageRequests(sim);
    for (int s = 0; s < 60; ++s) {
        now += 1000;
        page.grid()->tick();
        awaitQuiet(page);
    }
    return usageRequests(sim) - before;
}

void BM_HomeIdleRefresh(benchmark::State& state) {
    Panel& p = panel();
    for (auto _ : state) {
        QElapsedTimer spent; // the iteration's own time: what it measures is requests
        spent.start();
        p.sim->clearRequests();
        qint64 now = 0;
        auto page = makePage(*p.live);
        page->grid()->setTicking(false);
        page->grid()->setClock([&now] { return now; });
        page->setServers(p.servers);
        page->show();
        pump();
        QScrollBar* bar = page->grid()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        pump();
        awaitQuiet(*page);
        int onScreen = 0;
        for (home_detail::Card* card : page->grid()->cards())
            onScreen += page->grid()->onScreen(card) ? 1 : 0;
        const int first = usageRequests(*p.sim);
        const int idle = simulatedMinute(*p.sim, *page, now);

        page->showMinimized();
        pump();
        const int minimised = simulatedMinute(*p.sim, *page, now);
        page->showNormal();
        pump();

        state.SetIterationTime(double(spent.nsecsElapsed()) / 1e9);
        state.counters["servers"] = double(p.servers.size());
        state.counters["cards_alive"] = page->grid()->cardCount();
        state.counters["cards_on_screen"] = onScreen;
        state.counters["requests_on_arrival"] = first;
        state.counters["requests_per_min_idle"] = idle;
        state.counters["requests_per_min_per_card_on_screen"] =
            double(idle) / std::max(1, onScreen);
        state.counters["requests_per_min_minimised"] = minimised;
        std::printf("idle, scrolled to the middle of %zu servers: %d cards on screen, %d usage "
                    "requests in a minute (%.2f per card); minimised: %d\n",
                    p.servers.size(), onScreen, idle, double(idle) / std::max(1, onScreen),
                    minimised);
    }
}

// Ten simulated minutes of refreshes: the page's heap does not grow with them.
void BM_HomeRefreshMemory(benchmark::State& state) {
    Panel& p = panel();
    p.sim->setRecording(false);
    for (auto _ : state) {
        QElapsedTimer spent; // the iteration's own time: what it measures is the heap
        spent.start();
        qint64 now = 0;
        auto page = makePage(*p.live);
        page->grid()->setTicking(false);
        page->grid()->setClock([&now] { return now; });
        page->setServers(p.servers);
        page->show();
        pump();
        QScrollBar* bar = page->grid()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        pump();
        awaitQuiet(*page);
        simulatedMinute(*p.sim, *page, now); // warm: every code path once
        pump();
        const double heapStart = heapMiB();
        double heapMax = heapStart;
        for (int minute = 0; minute < 10; ++minute) {
            simulatedMinute(*p.sim, *page, now);
            pump();
            heapMax = std::max(heapMax, heapMiB());
        }
        const double heapEnd = heapMiB();
        state.SetIterationTime(double(spent.nsecsElapsed()) / 1e9);
        state.counters["heap_start_MiB"] = heapStart;
        state.counters["heap_end_MiB"] = heapEnd;
        state.counters["heap_max_MiB"] = heapMax;
        state.counters["heap_growth_KiB"] = (heapEnd - heapStart) * 1024.0;
        std::printf("ten simulated minutes of refreshes: heap %.2f MiB -> %.2f MiB (max %.2f)\n",
                    heapStart, heapEnd, heapMax);
    }
    p.sim->setRecording(true);
}

} // namespace

BENCHMARK(BM_HomeFirstPage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeSearchHalf)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeCard)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeIdleRefresh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeRefreshMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeMemory)
    ->Arg(500)
    ->Arg(kServers)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
