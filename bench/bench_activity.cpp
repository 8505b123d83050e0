// The Activity tab read to its end: 10,000 entries in 200 pages of 50, answered by a fake panel
// on loopback as a deployed panel pages them, the list scrolled a third of its height at a time
// until the last page has come. Figures: the longest turn of the interface thread while
// scrolling (events handled, then the list painted), the heap the view holds at the end beside
// before it was made, the entries read; with the machine's load.

#include "fake_panel.h"

#include "core/client.h"
#include "theme.h"
#include "ui/controls/motion.h"
#include "ui/pages/server/activity_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPages = 200;
constexpr int kPerPage = 50;
const QByteArray kPath = "/api/client/servers/bench01/activity";

double heapMiB() {
    // Counts the bytes malloc has handed out and not got back, so freed memory the allocator keeps
    // for itself is not taken for growth.
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double loadAverage() {
    double load[1];
    // getloadavg returns the number of samples it filled in; -1 marks a load that could not be
    // read, apart from an idle 0.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The number goes into the id as 40 hex digits padded with zeros, and into the file name, so
// entries differ: entry(255) has an id ending in "ff".
FakePanel::Json entry(int n) {
    return {{"object", "activity_log"},
            {"attributes",
             {{"id", QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0')).toStdString()},
              {"event", n % 4 == 0 ? "server:power.restart" : "server:file.write"},
              {"is_api", n % 2 == 0},
              {"ip", "198.51.100.7"},
              {"properties", {{"file", "/plugins/config-" + std::to_string(n) + ".yml"}}},
              {"has_additional_metadata", false},
              {"timestamp", "2026-12-18T09:12:44+00:00"},
              {"relationships",
               {{"actor", {{"object", "user"}, {"attributes", {{"username", "Sam"}}}}}}}}}};
}

// Every page made once, up front: the panel's time is not the view's.
std::vector<QByteArray> makePages() {
    std::vector<QByteArray> pages;
    for (int page = 1; page <= kPages; ++page) {
        FakePanel::Json data = FakePanel::Json::array();
        // Numbers count down across pages without gap or repeat: page 1 starts at 10,000, page 2
        // at 10,000 - 50 = 9,950, and page 200 ends at 1.
        for (int i = 0; i < kPerPage; ++i)
            data.push_back(entry(kPages * kPerPage - (page - 1) * kPerPage - i));
        const FakePanel::Json body = {{"object", "list"},
                                      {"data", data},
                                      {"meta",
                                       {{"pagination",
                                         {{"total", kPages * kPerPage},
                                          {"count", kPerPage},
                                          {"per_page", kPerPage},
                                          {"current_page", page},
                                          {"total_pages", kPages}}}}}};
        pages.push_back(QByteArray::fromStdString(body.dump()));
    }
    return pages;
}

void BM_ActivityScroll(benchmark::State& state) {
    // Built before the clock starts and the first heap reading is taken, so neither figure
    // includes it. Being static, it can be used in the handler without a capture.
    static const std::vector<QByteArray> pages = makePages();
    FakePanel panel;
    panel.on("GET", kPath, [](const SimRequest& r) {
        // A missing page counts as 1, and so does text that is no number, since toInt gives 0 and
        // the clamp raises it. The clamp also keeps page - 1 inside the vector.
        const int page = std::clamp(
            r.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt(), 1, kPages);
        return SimResponse::text(200, pages[std::size_t(page - 1)], "application/json");
    });
    VantorApi api(panel.url());
    for (auto _ : state) {
        const double loadBefore = loadAverage();
        const double heapBefore = heapMiB();
        QElapsedTimer spent;
        spent.start();
        auto view = std::make_unique<ActivityView>(QStringLiteral("bench01"), api);
        view->resize(900, 700);
        view->show();
        QScrollBar* bar = view->list()->verticalScrollBar();
        qint64 worstNs = 0;
        int turns = 0;
        QElapsedTimer limit;
        limit.start();
        // Both conditions are needed: the bar can stand at its maximum while the next page is
        // still on its way, and the last page can be in before the list is scrolled to its end.
        // The limit ends a run that gets stuck.
        while (!(view->state().complete() && bar->value() == bar->maximum()) &&
               limit.elapsed() < 300'000) {
            QElapsedTimer turn;
            turn.start();
            // The maximum is read anew each turn because it grows as pages are added; the step is
            // cut to it near the end.
            bar->setValue(std::min(bar->maximum(), bar->value() + view->list()->height() / 3));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // repaint paints at once, where update would only queue the paint for a later turn and
            // leave it out of this measurement.
            view->list()->viewport()->repaint();
            // The turn ends here: the wait below counts towards the whole run's time, not towards
            // the longest turn.
            worstNs = std::max(worstNs, turn.nsecsElapsed());
            ++turns;
            // The panel's answers come over loopback: let them arrive between turns.
            QEventLoop wait;
            QTimer::singleShot(1, &wait, &QEventLoop::quit);
            wait.exec();
        }
        // Read while the view is still alive, so the difference is what it holds and not what it
        // leaves behind.
        const double heapAfter = heapMiB();
        // UseManualTime makes the benchmark report this value, which is in seconds: 2,500,000,000
        // ns become 2.5.
        state.SetIterationTime(double(spent.nsecsElapsed()) / 1e9);
        state.counters["activity_entries"] = double(view->state().entries().size());
        state.counters["activity_scroll_turns"] = turns;
        state.counters["activity_scroll_worst_turn_ms"] = double(worstNs) / 1e6;
        state.counters["activity_heap_growth_mib"] = heapAfter - heapBefore;
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAverage();
        // The loop also ends on its time limit, so completeness is checked again. SkipWithError
        // only marks the run as failed; the line below is still printed, with the entries that did
        // come.
        if (!view->state().complete())
            state.SkipWithError("the list did not reach its last page within 300 s");
        std::printf("activity: %zu of %d entries read in %d turns; longest turn %.1f ms (target "
                    "16); heap +%.1f MiB (target < 10); load %.2f -> %.2f\n",
                    view->state().entries().size(), kPages * kPerPage, turns, double(worstNs) / 1e6,
                    heapAfter - heapBefore, loadBefore, loadAverage());
    }
}

} // namespace

// A single iteration, as one already reads all pages into a fresh view; without it the library
// would choose a count by itself.
BENCHMARK(BM_ActivityScroll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the default must be in
    // the environment before that. A platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Points the standard locations at test directories, so files placed through them stay apart
    // from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    VantorTheme::apply(app);
    motion::setEnabled(false);
    // Takes the flags it knows out of argv, after QApplication has taken Qt's. What is left is
    // unknown, and the program ends with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
