// A flood of "console output" messages through the decoder into the console's state and pane,
// with the event loop running as it does in the program: messages arrive in batches (what one
// socket read delivers), the pane catches up once per frame and paints.
//
// Reported per run: messages per second (wall clock, and per second of this thread's CPU time,
// which a busy shared machine disturbs less), the longest event-loop stall (the largest gap
// between ticks of a 1 ms timer; also the CPU time spent in it, and the longest after the first
// messages), the pane's paints, and the resident memory before, a tenth of the way in and after.
// The same flood through a naive pane that sets the whole joined text for every piece gives the
// ratio.

#include "core/console_protocol.h"
#include "theme.h"
#include "ui/pages/server/console_state.h"
#include "ui/pages/server/console_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int messages = 100'000;
constexpr int batch = 200;    // about one 24 KiB socket read
constexpr int warmUp = 1'000; // the longest stall is also reported without the first messages,
                              // where glyphs are rasterised and the window first fills

// Setting the whole text for every piece is so slow that a full run takes minutes; its rate is
// steady once the window is full, so a shorter run gives the same figure.
// VANTOR_BENCH_NAIVE_MESSAGES=100000 runs the full flood.
int naiveMessages() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VANTOR_BENCH_NAIVE_MESSAGES", &ok);
    return ok && n > 0 ? n : 10'000;
}

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double rssMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// JSON text messages as the panel sends them, pieces of about 100 bytes.
std::vector<QString> messagePool(bool lines) {
    std::vector<QString> pool;
    for (int i = 0; i < 1024; ++i) {
        QString piece =
            QStringLiteral("[12:%1:%2 INFO]: [Server thread] Player%3 moved too quickly! "
                           "(x, y, z) = 0.%4, 0.0, -%5.125 \"ok\"")
                .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 37)
                .arg(i * 7919 % 10000, 4, 10, QLatin1Char('0'))
                .arg(i % 9);
        if (lines)
            piece += QLatin1Char('\n');
        QString escaped = piece;
        escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        pool.push_back(QStringLiteral("{\"event\":\"console output\",\"args\":[\"") + escaped +
                       QStringLiteral("\"]}"));
    }
    return pool;
}

// The pane under test: takes one decoded piece, reports whether it has drawn all it was given.
struct Pane {
    virtual ~Pane() = default;
    virtual void piece(QString piece) = 0;
    virtual bool caughtUp() const = 0;
    virtual QWidget* widget() = 0;
    virtual QPlainTextEdit* text() = 0;
};

struct IncrementalPane : Pane {
    ConsoleState state;
    ConsoleView view{state};
    void piece(QString p) override {
        state.append(std::move(p));
        view.stateChanged();
    }
    bool caughtUp() const override {
        return view.textArea()->document()->characterCount() - 1 == state.end() - state.begin();
    }
    QWidget* widget() override { return &view; }
    QPlainTextEdit* text() override { return view.textArea(); }
};

// The original design: the whole joined text set again for every piece.
struct NaivePane : Pane {
    ConsoleState state;
    QPlainTextEdit edit;
    NaivePane() {
        edit.setReadOnly(true);
        edit.setUndoRedoEnabled(false);
        edit.setFont(VantorTheme::consoleFont(13));
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.setPlainText(state.text());
    }
    void piece(QString p) override {
        state.append(std::move(p));
        edit.setPlainText(state.text());
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    }
    bool caughtUp() const override { return true; }
    QWidget* widget() override { return &edit; }
    QPlainTextEdit* text() override { return &edit; }
};

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

struct Result {
    double seconds = 0;
    double maxStallMs = 0;
    double maxStallCpuMs = 0; // the CPU time this thread spent in its longest gap
    double maxStallSteadyMs = 0;
    int paints = 0;
    double cpuSeconds = 0;
    double rssBefore = 0, rssTenth = 0, rssAfter = 0;
    int count = 0;
};

Result flood(Pane& pane, const std::vector<QString>& pool, int count) {
    QWidget* w = pane.widget();
    w->resize(900, 520);
    w->show();
    QCoreApplication::processEvents();

    Result r;
    r.count = count;
    r.rssBefore = rssMiB();

    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 maxGapNs = 0;
    qint64 lastCpu = 0;
    qint64 maxCpuGapNs = 0;
    qint64 maxSteadyGapNs = 0;
    int sent = 0;

    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        maxGapNs = std::max(maxGapNs, now - lastTick);
        maxCpuGapNs = std::max(maxCpuGapNs, cpu - lastCpu);
        if (sent > warmUp)
            maxSteadyGapNs = std::max(maxSteadyGapNs, now - lastTick);
        lastTick = now;
        lastCpu = cpu;
        if (sent == count && pane.caughtUp())
            loop.quit();
    });

    QTimer feeder; // one socket read per event-loop pass
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const int end = std::min(count, sent + batch);
        for (; sent < end; ++sent) {
            console_protocol::Decoded d =
                console_protocol::decode(QStringView(pool[size_t(sent) % pool.size()]));
            if (d.kind == console_protocol::Decoded::Kind::Piece)
                pane.piece(std::move(d.piece));
            if (sent + 1 == count / 10)
                r.rssTenth = rssMiB();
        }
        if (sent == count)
            feeder.stop();
    });

    PaintCounter paints;
    pane.text()->viewport()->installEventFilter(&paints);
    const qint64 cpuStart = threadCpuNs();
    lastCpu = cpuStart;
    clock.start();
    ticker.start();
    feeder.start();
    loop.exec();
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.maxStallMs = double(maxGapNs) / 1e6;
    r.maxStallCpuMs = double(maxCpuGapNs) / 1e6;
    r.maxStallSteadyMs = double(maxSteadyGapNs) / 1e6;
    r.paints = paints.count;
    r.cpuSeconds = double(threadCpuNs() - cpuStart) / 1e9;
    r.rssAfter = rssMiB();
    w->hide();
    return r;
}

void report(benchmark::State& state, const Result& r) {
    state.SetIterationTime(r.seconds);
    state.SetItemsProcessed(r.count);
    state.counters["msgs_per_s"] = double(r.count) / r.seconds;
    state.counters["max_stall_ms"] = r.maxStallMs;
    state.counters["max_stall_cpu_ms"] = r.maxStallCpuMs;
    state.counters["max_stall_steady_ms"] = r.maxStallSteadyMs;
    state.counters["paints"] = r.paints;
    state.counters["msgs_per_cpu_s"] = double(r.count) / r.cpuSeconds;
    state.counters["rss_before_MiB"] = r.rssBefore;
    state.counters["rss_tenth_MiB"] = r.rssTenth;
    state.counters["rss_after_MiB"] = r.rssAfter;
}

double incrementalRate = 0;
double naiveRate = 0;

void BM_ConsoleIncremental(benchmark::State& state) {
    const auto pool = messagePool(true);
    Result r;
    for (auto _ : state) {
        IncrementalPane pane;
        r = flood(pane, pool, messages);
        report(state, r);
    }
    incrementalRate = double(r.count) / r.seconds;
}

// Pieces without line breaks join into one long line: the pane's hardest layout.
void BM_ConsoleIncrementalOneLine(benchmark::State& state) {
    const auto pool = messagePool(false);
    for (auto _ : state) {
        IncrementalPane pane;
        report(state, flood(pane, pool, messages));
    }
}

void BM_ConsoleNaive(benchmark::State& state) {
    const auto pool = messagePool(true);
    const int count = naiveMessages();
    Result r;
    for (auto _ : state) {
        NaivePane pane;
        r = flood(pane, pool, count);
        report(state, r);
    }
    naiveRate = double(r.count) / r.seconds;
    if (incrementalRate > 0)
        state.counters["ratio"] = incrementalRate / naiveRate;
}

} // namespace

BENCHMARK(BM_ConsoleIncremental)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleIncrementalOneLine)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleNaive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VantorTheme::apply(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (incrementalRate > 0 && naiveRate > 0)
        std::printf("incremental %.0f msgs/s, naive %.0f msgs/s, ratio %.1f\n", incrementalRate,
                    naiveRate, incrementalRate / naiveRate);
    return 0;
}
