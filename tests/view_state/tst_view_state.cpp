// What the workspace's screens keep and how they word it, without widgets: the console's kept
// output and find, the files browser's paths, text files as the editor reads and writes them,
// the header's state.

#include "core/text_file.h"
#include "view_state/console_find.h"
#include "view_state/console_state.h"
#include "view_state/files_state.h"
#include "view_state/live_state.h"

#include <QTest>

#include <optional>
#include <vector>

// Checks, one row of a table or one short scenario at a time, that state and text classes give the
// exact values and words expected of them. A test with a partner ending in _data runs once per row
// that partner adds and fetches the columns by name, so names and types must agree between the
// two. The console tests fill a ConsoleState through append, and a ConsoleFind built on it is told
// of later lines by update(). The other tests call static functions or build a fresh LiveState, so
// rows share nothing.
class TestViewState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The scrollback keeps the newest 10,000 lines, however the frames come.
    void window_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("linesPerFrame");
        QTest::addColumn<int>("firstKept"); // 1-based line number
        QTest::addColumn<int>("kept");
        QTest::newRow("none") << 0 << 1 << 1 << 0;
        QTest::newRow("one") << 1 << 1 << 1 << 1;
        QTest::newRow("exactly 10,000") << 10'000 << 1 << 1 << 10'000;
        QTest::newRow("10,001st pushes out the 1st") << 10'001 << 1 << 2 << 10'000;
        QTest::newRow("frames of three lines") << 4'000 << 3 << 2'001 << 10'000;
    }
    void window() {
        QFETCH(int, frames);
        QFETCH(int, linesPerFrame);
        QFETCH(int, firstKept);
        QFETCH(int, kept);
        ConsoleState state;
        int n = 0;
        for (int f = 0; f < frames; ++f) {
            QStringList frame;
            for (int k = 0; k < linesPerFrame; ++k)
                frame << QStringLiteral("line %1").arg(++n);
            // append returns the number of lines in the frame, also once the scrollback is full
            // and each new line pushes out an old one.
            QCOMPARE(state.append(frame.join(QLatin1Char('\n'))), qsizetype(linesPerFrame));
        }
        QCOMPARE(qsizetype(state.lines().size()), qsizetype(kept));
        QCOMPARE(state.isEmpty(), kept == 0);
        // begin() and end() are line numbers, not iterators. Their difference has to stay the
        // number of lines held, however many were dropped at the front.
        QCOMPARE(state.end() - state.begin(), qint64(kept));
        if (kept > 0) {
            QCOMPARE(state.lines().front().text, QStringLiteral("line %1").arg(firstKept));
            QCOMPARE(state.lines().back().text, QStringLiteral("line %1").arg(n));
        }
    }

    // Without widgets: the match stepped to is the current one, found round the end either
    // way, and it goes when its line falls off the front.
    void findStateKeepsTheCurrentMatch() {
        ConsoleState state;
        ConsoleFind find(state);
        QVERIFY(!find.step({}, false)); // nothing asked
        for (int i = 0; i < 10; ++i)
            state.append(i == 3 ? QStringLiteral("Steve joined") : QStringLiteral("tick"));
        find.setQuery(QStringLiteral("JOINED"));
        const std::optional<ConsoleMatch> match = find.step({state.begin(), 0}, false);
        QCOMPARE(match, (ConsoleMatch{3, 6, 6}));
        QCOMPARE(find.current(), match);
        // Column 12 is just past the match (6 + 6), so a forward step has to wrap round the end to
        // reach it again. The next call steps backward from the match's own start, which does not
        // count as before itself, and wraps the other way.
        QCOMPARE(find.step({3, 12}, false), match);
        QCOMPARE(find.step({3, 6}, true), match);
        for (qsizetype i = 0; i < ConsoleState::kMaxLines; ++i)
            state.append(QStringLiteral("tick"));
        find.update();
        QVERIFY(!find.current());
        QVERIFY(find.matches().empty());
        QVERIFY(!find.step({state.begin(), 0}, false));
        QVERIFY(!find.current());
    }

    void paths_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("child");
        QTest::addColumn<QString>("parent");
        // The root is the special case both ways: its child gets no second slash, and it is its
        // own parent.
        QTest::newRow("root") << "/"
                              << "c"
                              << "/c"
                              << "/";
        QTest::newRow("one level") << "/a"
                                   << "b"
                                   << "/a/b"
                                   << "/";
        QTest::newRow("two levels") << "/a/b"
                                    << "c"
                                    << "/a/b/c"
                                    << "/a";
        // childPath keeps the directory as written and adds its own slash after the trailing one,
        // hence "//a//b//c". parentPath ignores empty parts and answers "/a".
        QTest::newRow("doubled slashes") << "//a//b/"
                                         << "c"
                                         << "//a//b//c"
                                         << "/a";
    }
    void paths() {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QFETCH(QString, child);
        QFETCH(QString, parent);
        QCOMPARE(FilesState::childPath(dir, name), child);
        QCOMPARE(FilesState::parentPath(dir), parent);
    }

    void textFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("added"); // the ending a line added in the editor takes
        using E = text_file::LineEnding;
        QTest::newRow("plain") << QByteArray("a\nb\n") << true << "a\nb\n" << int(E::Lf);
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << true << "a\nb\n" << int(E::CrLf);
        QTest::newRow("old mac") << QByteArray("a\rb") << true << "a\nb" << int(E::Cr);
        QTest::newRow("no line break") << QByteArray("a") << true << "a" << int(E::Lf);
        // The breaks are LF, CRLF, CRLF and CR: two of the four are CRLF, which wins although LF
        // comes first.
        QTest::newRow("mixed, most common wins")
            << QByteArray("a\nb\r\nc\r\nd\re") << true << "a\nb\nc\nd\ne" << int(E::CrLf);
        QTest::newRow("mixed, a tie goes to the first line's")
            << QByteArray("a\r\nb\n") << true << "a\nb\n"
            << int(E::CrLf);
        // The second CR pairs with the LF right after it, so the bytes read as CR, CRLF, LF: three
        // breaks, one of each kind. The tie goes to the first, CR.
        QTest::newRow("CR then LF apart") << QByteArray("\r\r\n\n") << true << "\n\n\n"
                                          << int(E::Cr);
        // The mark stays in the text as U+FEFF, so writing the text back yields the same three
        // bytes.
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBFk=v") << true
            << QString(QChar(0xFEFF)) + QStringLiteral("k=v") << int(E::Lf);
        // The length is given because QByteArray would otherwise stop at the NUL and hold plain
        // "ab". In rows that are not editable the last two columns go unread.
        QTest::newRow("NUL") << QByteArray("ab\0cd", 5) << false << QString() << 0;
        // A lone 0xE9 begins a longer UTF-8 sequence that never comes, so the bytes are not valid
        // UTF-8.
        QTest::newRow("Latin-1") << QByteArray("caf\xE9") << false << QString() << 0;
        QTest::newRow("PNG head") << QByteArray("\x89PNG\r\n\x1a\n") << false << QString() << 0;
    }
    void textFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, editable);
        const auto decoded = text_file::decode(bytes);
        QCOMPARE(decoded.has_value(), editable);
        if (!decoded)
            return;
        QFETCH(QString, text);
        QCOMPARE(decoded->text, text);
        QFETCH(int, added);
        QCOMPARE(int(decoded->ending), added);
        // What a save writes back is what was read, each line with its own ending.
        const std::vector<std::optional<text_file::LineEnding>> endings(decoded->endings.begin(),
                                                                        decoded->endings.end());
        // Splitting "a\nb\n" gives "a", "b" and an empty last part; that part is what keeps the
        // final line break in the joined text.
        QCOMPARE(text_file::joinLines(text.split(u'\n'), endings, decoded->ending).toUtf8(), bytes);
    }

    // The header's words: what holds a server back wins over the socket's state; figures only
    // while it is up, in binary units with one decimal below 100.
    void header_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("stats");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("figures");
        const QString up = QStringLiteral(
            "CPU 12.5 % \u00b7 1.5 GiB of 4.0 GiB \u00b7 \u2193 1.0 MiB \u2191 2.0 KiB \u00b7 "
            "up 3 h 12 min");
        QTest::newRow("nothing known") << ""
                                       << "" << false << "Connecting\u2026"
                                       << "";
        QTest::newRow("running with figures") << ""
                                              << "running" << true << "Running" << up;
        QTest::newRow("offline hides the last figures") << ""
                                                        << "offline" << true << "Offline"
                                                        << "";
        QTest::newRow("held: install failed") << "install_failed"
                                              << "running" << true << "Install failed"
                                              << "";
        QTest::newRow("held: suspended") << "suspended"
                                         << "" << false << "Suspended"
                                         << "";
    }
    void header() {
        QFETCH(QString, status);
        QFETCH(QString, state);
        QFETCH(bool, stats);
        LiveState live;
        live.setServerStatus(status);
        if (stats) {
            // The figures behind the expected text: 1610612736 is 1.5 × 2^30 and 4294967296 is 4 ×
            // 2^30 bytes, 1048576 is 1 MiB, 2048 is 2 KiB, and 11520000 ms are 11,520 s, or 3 h
            // (10,800 s) and 12 min (720 s).
            ConsoleStats figures;
            figures.memoryBytes = 1610612736;
            figures.memoryLimitBytes = 4294967296;
            figures.cpuAbsolute = 12.5;
            figures.rxBytes = 1048576;
            figures.txBytes = 2048;
            figures.uptimeMs = 11520000;
            live.setStats(figures);
        }
        // Set after the figures, so the offline row covers a server that goes down with figures
        // already known.
        if (!state.isEmpty())
            live.setState(state);
        QTEST(live.stateText(), "text");
        QTEST(live.figuresText(), "figures");
    }

    void sizesAndUptimes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("uptime");
        QTest::newRow("negative") << qint64(-5) << "0 B" << qint64(-1) << "0 s";
        // Uptimes are cut, not rounded: 59,999 ms is still 59 s.
        QTest::newRow("just under a unit") << qint64(1023) << "1023 B" << qint64(59'999) << "59 s";
        QTest::newRow("a unit") << qint64(1024) << "1.0 KiB" << qint64(60'000) << "1 min";
        QTest::newRow("100 and over: no decimals") << qint64(150) * 1024 * 1024 << "150 MiB"
                                                   << qint64(86'400'000) + 3'600'000 << "1 d 1 h";
        // The first factor is 64-bit because the product, 2^51, does not fit an int. TiB is the
        // largest unit, so the number grows past 1023 instead. The uptime shows that zero minutes
        // are still written after an hour.
        QTest::newRow("beyond the last unit") << qint64(2048) * 1024 * 1024 * 1024 * 1024
                                              << "2048 TiB" << qint64(3'600'000) << "1 h 0 min";
    }
    void sizesAndUptimes() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, ms);
        QTEST(LiveState::bytesText(bytes), "size");
        QTEST(LiveState::uptimeText(ms), "uptime");
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestViewState)
#include "tst_view_state.moc"
