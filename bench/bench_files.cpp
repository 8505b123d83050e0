// The Files tab's two heavy roads.
//
// Listing: a folder of 100,000 entries, shuffled as a node sends it. Reported: the time from the
// answer's bytes to the first painted rows (decode with the client's own reading, sort, model,
// paint; beside it the same through the whole JSON tree, and the steps apart), the same through
// the whole tab over loopback HTTP from a fake panel, the floor (the bare JSON library parsing
// the same bytes into its tree, nothing else), and the peak resident memory.
//
// Upload: a 200 MB file to the simulator's node (the panel-sim program in its own process, so
// that only the client's memory is counted here), beside a plain `curl` upload of the same file
// to the same node in the same run. Reported: both throughputs, their ratio, and how far the
// client's resident memory rose above its level before the upload, sampled every 20 ms.

#include "assets.h"
#include "core/client.h"
#include "core/file_listing.h"
#include "core/transfer.h"
#include "core/transfer_list.h"
#include "fake_panel.h"
#include "theme.h"
#include "ui/controls/motion.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/files_tab.h"
#include "view_state/files_state.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

namespace {

using Json = nlohmann::ordered_json;
constexpr int kEntries = 100000;
constexpr qint64 kUploadBytes = 200LL * 1024 * 1024;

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

// The list answer as a node relays it: records with every attribute, in no order. Written as
// text, so that no JSON tree of the generator adds to the peak memory measured.
const QByteArray& listingBody() {
    static const QByteArray body = [] {
        std::vector<int> order(kEntries);
        for (int i = 0; i < kEntries; ++i)
            order[std::size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        QByteArray out = R"({"object":"list","data":[)";
        for (std::size_t k = 0; k < order.size(); ++k) {
            const int i = order[k];
            const bool isFile = i % 10 != 0;
            const QByteArray name =
                (isFile ? "file-" : "Dir-") + QByteArray::number(i) + (isFile ? ".log" : "");
            if (k > 0)
                out += ',';
            out += R"({"object":"file_object","attributes":{"name":")" + name + R"(","mode":")" +
                   (isFile ? "-rw-r--r--" : "drwxr-xr-x") + R"(","mode_bits":")" +
                   (isFile ? "644" : "755") + R"(","size":)" +
                   QByteArray::number(isFile ? i * 17 : 4096) + R"(,"is_file":)" +
                   (isFile ? "true" : "false") + R"(,"is_symlink":false,"mimetype":")" +
                   (isFile ? "text/plain" : "inode/directory") +
                   R"(","created_at":"2024-10-24T12:04:30+00:00",)"
                   R"("modified_at":"2024-10-24T12:04:30+00:00"}})";
        }
        out += "]}";
        return out;
    }();
    return body;
}

void BM_ListingFloor(benchmark::State& state) {
    const QByteArray& body = listingBody();
    for (auto _ : state) {
        Json parsed = Json::parse(body.cbegin(), body.cend());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["entries"] = kEntries;
    state.counters["body_MiB"] = double(body.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ListingFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

// The records read as the client reads a listing of the usual shape (file_listing.h), or, for
// comparison, through the whole tree (the road an answer of another shape takes).
std::vector<VantorFile> readListing(const QByteArray& body, bool quick) {
    if (quick) {
        std::optional<std::vector<VantorFile>> files = file_listing::decode(body);
        return files ? std::move(*files) : std::vector<VantorFile>{};
    }
    const Json parsed = Json::parse(body.cbegin(), body.cend());
    std::vector<VantorFile> files;
    files.reserve(parsed["data"].size());
    for (const Json& element : parsed["data"])
        files.push_back(VantorFile::fromJson(element));
    return files;
}

// From the bytes to painted rows, without the network: what the tab does after the answer.
// Argument 1: the client's reading; 0: through the whole tree.
void BM_ListingToFirstPaint(benchmark::State& state) {
    const QByteArray& body = listingBody();
    const bool quick = state.range(0) != 0;
    for (auto _ : state) {
        std::vector<VantorFile> files = readListing(body, quick);
        if (files.size() != std::size_t(kEntries)) {
            state.SkipWithError("not every entry was read");
            return;
        }
        FilesState::sortEntries(files);
        FilesModel model;
        model.setEntries(&files);
        FilesView view;
        view.setModel(&model);
        view.resize(900, 700);
        const QPixmap painted = view.grab();
        benchmark::DoNotOptimize(painted);
        model.setEntries(nullptr);
    }
    state.counters["entries"] = kEntries;
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_ListingToFirstPaint)
    ->ArgName("quick")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The steps apart, with the client's reading: read, sort, and the model and view's first paint.
void BM_ListingSteps(benchmark::State& state) {
    const QByteArray& body = listingBody();
    double readMs = 0, sortMs = 0, paintMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::vector<VantorFile> files = readListing(body, true);
        readMs += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        FilesState::sortEntries(files);
        sortMs += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        FilesModel model;
        model.setEntries(&files);
        FilesView view;
        view.setModel(&model);
        view.resize(900, 700);
        const QPixmap painted = view.grab();
        benchmark::DoNotOptimize(painted);
        model.setEntries(nullptr);
        paintMs += double(clock.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = readMs / n;
    state.counters["sort_ms"] = sortMs / n;
    state.counters["paint_ms"] = paintMs / n;
}
BENCHMARK(BM_ListingSteps)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole tab against a fake panel on loopback: request, answer, decode, sort, paint.
void BM_ListingTab(benchmark::State& state) {
    FakePanel panel;
    const QByteArray& body = listingBody();
    panel.on("GET", "/api/client/servers/big/files/list", [&body](const SimRequest&) {
        return SimResponse::text(200, body, "application/json");
    });
    VantorApi api(panel.url());
    const VantorServer server = VantorServer::fromJson(
        Json{{"object", "server"}, {"attributes", {{"identifier", "big"}, {"name", "Big"}}}});
    TransferList transfers(api, server.identifier());
    for (auto _ : state) {
        FilesTab tab(server, api, transfers);
        tab.resize(900, 700);
        QSignalSpy settled(&tab, &FilesTab::settled);
        tab.show();
        if (!settled.wait(60000)) {
            state.SkipWithError("the listing did not arrive");
            return;
        }
        const QPixmap painted = tab.grab();
        benchmark::DoNotOptimize(painted);
        if (tab.model()->rowCount() != kEntries) {
            state.SkipWithError("not every entry is listed");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_ListingTab)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- upload

struct Node {
    std::unique_ptr<QProcess> process;
    std::unique_ptr<VantorApi> api;
    QString server;
};

bool startNode(Node& node, QString* why) {
    node.process = std::make_unique<QProcess>();
    node.process->setProgram(QStringLiteral(VANTOR_SIM_PROGRAM));
    node.process->setArguments({QStringLiteral("--upload-limit"), QStringLiteral("1024"),
                                QStringLiteral("--password"), QStringLiteral("bench-pass-1")});
    node.process->start();
    if (!node.process->waitForStarted(10000) || !node.process->waitForReadyRead(20000)) {
        *why = QStringLiteral("panel-sim did not start");
        return false;
    }
    const QString line = QString::fromUtf8(node.process->readLine());
    const auto m =
        QRegularExpression(QStringLiteral("on (http://\\S+) — sign in as (\\S+)")).match(line);
    if (!m.hasMatch()) {
        *why = QStringLiteral("panel-sim said: ") + line;
        return false;
    }
    node.api = std::make_unique<VantorApi>(QUrl(m.captured(1)));
    QEventLoop loop;
    bool ok = false;
    auto signIn = [&]() -> QCoro::Task<> {
        try {
            co_await node.api->init();
            co_await node.api->login(m.captured(2), QStringLiteral("bench-pass-1"));
            const std::vector<VantorServer> servers = co_await node.api->servers();
            if (!servers.empty()) {
                node.server = servers.front().identifier();
                ok = true;
            }
        } catch (...) {
        }
        loop.quit();
    };
    auto task = signIn();
    loop.exec();
    if (!ok)
        *why = QStringLiteral("signing in to panel-sim failed");
    return ok;
}

QUrl uploadUrl(Node& node) {
    QEventLoop loop;
    QUrl url;
    auto ask = [&]() -> QCoro::Task<> {
        try {
            url = co_await node.api->uploadUrl(node.server, QStringLiteral("/"));
        } catch (...) {
        }
        loop.quit();
    };
    auto task = ask();
    loop.exec();
    return url;
}

void BM_Upload200MB(benchmark::State& state) {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    Node node;
    QString why;
    if (!startNode(node, &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("big.bin"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the test file");
            return;
        }
        QByteArray block(1 << 20, '\0');
        std::mt19937 random(3);
        for (char& c : block)
            c = char(random());
        for (qint64 i = 0; i < kUploadBytes / block.size(); ++i)
            out.write(block);
    }
    double clientSecs = 0, curlSecs = 0, rise = 0;
    for (auto _ : state) {
        const double before = rssMiB();
        double highest = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&highest] { highest = std::max(highest, rssMiB()); });
        sampler.start(20);
        const QUrl url = uploadUrl(node);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<Transfer> upload(Transfer::upload(url, file, QStringLiteral("client.bin")));
        QEventLoop loop;
        QObject::connect(upload.get(), &Transfer::ended, &loop, &QEventLoop::quit);
        loop.exec();
        clientSecs = double(clock.nsecsElapsed()) / 1e9;
        sampler.stop();
        rise = std::max(rise, highest - before);
        if (upload->state() != Transfer::State::Done) {
            state.SkipWithError(("the upload failed: " + upload->error()).toStdString().c_str());
            return;
        }

        // curl, the same file to the same node with its own token.
        QUrl curlUrl = uploadUrl(node);
        QProcess curl;
        clock.restart();
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), QStringLiteral("-F"),
                    QStringLiteral("files=@") + file + QStringLiteral(";filename=curl.bin"),
                    curlUrl.toString(QUrl::FullyEncoded)});
        curl.waitForFinished(300000);
        curlSecs = double(clock.nsecsElapsed()) / 1e9;
        // --fail: a refused upload is an error, never a fast run.
        if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    const double mb = double(kUploadBytes) / (1024.0 * 1024.0);
    state.counters["client_MiB_per_s"] = mb / clientSecs;
    state.counters["curl_MiB_per_s"] = mb / curlSecs;
    state.counters["client_time_over_curl"] = clientSecs / curlSecs;
    state.counters["rss_rise_MiB"] = rise;
    node.process->terminate();
    node.process->waitForFinished(5000);
}
BENCHMARK(BM_Upload200MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    assets::setRoot(QStringLiteral(VANTOR_ASSET_DIR)); // the rows paint their icons
    VantorTheme::apply(app);
    motion::setEnabled(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
