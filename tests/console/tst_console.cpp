// The console's output model and pane: frames as lines, the 10,000-line scrollback, colours in
// the document and plain text in the clipboard, the per-frame catch-up, following the output at
// the bottom and staying put when scrolled up, wrapping, find.

#include "screen.h"
#include "theme.h"
#include "ui/pages/server/console_state.h"
#include "ui/pages/server/console_view.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

namespace {

QStringList blocksOf(const QTextDocument* doc) {
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// Output a server might print: lines, breaks inside frames, colours, other escapes, empty
// frames and characters the text document treats specially.
QString randomFrame(QRandomGenerator& rng) {
    static const QStringList parts = {
        QStringLiteral("[12:00:01 INFO]: Preparing spawn area: 42%"),
        QStringLiteral("\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\x1b[33mWARN\x1b[0m "),
        QStringLiteral("\x1b]0;title\x07"),
        QStringLiteral("\x1b[2K"),
        QStringLiteral("\t"),
        QString(QChar(0x2029)),
        QString(QChar(0xFDD0)),
        QStringLiteral("Ünïcödé ✓ 日本"),
        QStringLiteral("a"),
    };
    QString out;
    const int n = rng.bounded(0, 6);
    for (int i = 0; i < n; ++i)
        out += parts.at(rng.bounded(qsizetype(parts.size())));
    return out;
}

// What the document shows for a kept line.
QString shown(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() == 0x2029 || c.unicode() == 0x2028 || c.unicode() == 0xFDD0 ||
            c.unicode() == 0xFDD1)
            c = QChar(0xFFFD);
    return out;
}

QStringList shownLines(const ConsoleState& state) {
    QStringList out;
    for (const ansi::StyledLine& l : state.lines())
        out << shown(l.text);
    return out;
}

} // namespace

class TestConsole : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { screen_test::setUp(); }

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
            QCOMPARE(state.append(frame.join(QLatin1Char('\n'))), qsizetype(linesPerFrame));
        }
        QCOMPARE(qsizetype(state.lines().size()), qsizetype(kept));
        QCOMPARE(state.isEmpty(), kept == 0);
        QCOMPARE(state.end() - state.begin(), qint64(kept));
        if (kept > 0) {
            QCOMPARE(state.lines().front().text, QStringLiteral("line %1").arg(firstKept));
            QCOMPARE(state.lines().back().text, QStringLiteral("line %1").arg(n));
        }
    }

    void placeholderUntilFirstLine() {
        ConsoleState state;
        ConsoleView view(state);
        QCOMPARE(view.textArea()->toPlainText(), QStringLiteral("Waiting for console\u2026"));
        state.append(QStringLiteral("Server marked as running"));
        view.stateChanged();
        QTRY_COMPARE(view.textArea()->toPlainText(), QStringLiteral("Server marked as running"));
    }

    // One line per frame in the pane, whatever ends the frame; escapes become colours.
    void rendering_data() {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("frames without breaks are lines")
            << QStringList{"abc", "def"} << QStringList{"abc", "def"};
        QTest::newRow("a trailing break adds no line")
            << QStringList{"one\n", "two\r\n", "three"} << QStringList{"one", "two", "three"};
        QTest::newRow("empty frame is an empty line")
            << QStringList{"a", "", "b"} << QStringList{"a", "", "b"};
        QTest::newRow("breaks inside a frame")
            << QStringList{"a\r\nb\nc"} << QStringList{"a", "b", "c"};
        QTest::newRow("escapes leave no trace")
            << QStringList{"\x1b[31mred\x1b[0m", "\x1b]0;t\x07\x1b[Hmoved\x07"}
            << QStringList{"red", "moved"};
        QTest::newRow("document separators inside a line")
            << QStringList{QStringLiteral("a\u2029b\ufdd0c")}
            << QStringList{QStringLiteral("a\ufffdb\ufffdc")};
    }
    void rendering() {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, blocks);
        ConsoleState state;
        ConsoleView view(state);
        for (const QString& f : frames) {
            state.append(f);
            view.sync();
        }
        QCOMPARE(blocksOf(view.textArea()->document()), blocks);
    }

    // The document carries the colours and attributes; copying gives the plain text.
    void coloursInTheDocumentPlainInTheClipboard() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(600, 300);
        view.show();
        state.append(QStringLiteral("\x1b[31mred\x1b[0m \x1b[1;38;5;208mamber\x1b[0m "
                                    "\x1b[38;2;1;2;3;48;5;4mrgb\x1b[0m \x1b[4;3minked\x1b[0m"));
        state.append(QStringLiteral("\x1b[7minverse\x1b[0m plain"));
        view.sync();
        QTextDocument* doc = view.textArea()->document();
        const auto formatAt = [doc](int block, int pos) {
            QTextCursor c(doc->findBlockByNumber(block));
            c.setPosition(c.block().position() + pos + 1);
            return c.charFormat();
        };
        QCOMPARE(formatAt(0, 0).foreground().color(), palette::consoleAnsi(1));
        QCOMPARE(formatAt(0, 4).foreground().color(), QColor(0xff, 0x87, 0x00));
        QCOMPARE(formatAt(0, 4).fontWeight(), int(QFont::Bold));
        QCOMPARE(formatAt(0, 10).foreground().color(), QColor(1, 2, 3));
        QCOMPARE(formatAt(0, 10).background().color(), palette::consoleAnsi(4));
        QVERIFY(formatAt(0, 14).fontUnderline());
        QVERIFY(formatAt(0, 14).fontItalic());
        QCOMPARE(formatAt(1, 0).foreground().color(), palette::consoleBackground());
        QCOMPARE(formatAt(1, 0).background().color(), palette::consoleText());
        QVERIFY(!formatAt(1, 9).hasProperty(QTextFormat::ForegroundBrush));

        QPlainTextEdit* edit = view.textArea();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("red amber rgb inked\ninverse plain"));
        QCOMPARE(state.plainText(), QStringLiteral("red amber rgb inked\ninverse plain\n"));
    }

    // However the frames come and however many lines fall off the front, the document holds
    // exactly the kept lines.
    void documentMirrorsStateAcrossTrimming() {
        QRandomGenerator rng(42);
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 300);
        view.show();
        for (int round = 0; round < 24; ++round) {
            const int n = round % 5 == 3 ? rng.bounded(3000, 6000) : rng.bounded(1, 200);
            for (int i = 0; i < n; ++i) {
                state.append(randomFrame(rng));
                view.stateChanged();
            }
            view.sync();
            QCOMPARE(blocksOf(view.textArea()->document()), shownLines(state));
        }
        QVERIFY(state.begin() > 0);
        QCOMPARE(view.textArea()->document()->blockCount(), int(ConsoleState::kMaxLines));
    }

    // A burst between two frames lands in one edit, on the frame.
    void catchesUpOncePerFrame() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 300);
        view.show();
        QTextDocument* doc = view.textArea()->document();
        QSignalSpy edits(doc, &QTextDocument::contentsChange);
        for (int burst = 0; burst < 3; ++burst) {
            edits.clear();
            for (int i = 0; i < 400; ++i) {
                state.append(QStringLiteral("line %1 of burst %2").arg(i).arg(burst));
                view.stateChanged();
            }
            QCOMPARE(edits.count(), 0);
            QTRY_COMPARE(blocksOf(doc), shownLines(state));
            QCOMPARE(edits.count(), 1);
        }
    }

    void atBottomFollowsTheOutput() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar* bar = view.textArea()->verticalScrollBar();
        int n = 0;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 300; ++i)
                state.append(QStringLiteral("tick %1").arg(++n));
            view.stateChanged();
            QTRY_COMPARE(view.textArea()->document()->lastBlock().text(),
                         QStringLiteral("tick %1").arg(n));
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value(), bar->maximum());
            QVERIFY(view.marker()->isHidden());
        }
        view.resize(500, 400);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // Scrolled up, the pane stays on the lines in view, also while old lines fall off the
    // front, and offers the marker; the marker takes the reader to the bottom.
    void scrolledUpStaysPut() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QPlainTextEdit* edit = view.textArea();
        QScrollBar* bar = edit->verticalScrollBar();
        int n = 0;
        for (int i = 0; i < int(ConsoleState::kMaxLines); ++i)
            state.append(QStringLiteral("before %1").arg(++n));
        view.sync();
        bar->setValue(bar->maximum() - 200);
        const QString topLine = edit->cursorForPosition(QPoint(20, 5)).block().text();
        QVERIFY(view.marker()->isHidden());

        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 150; ++i)
                state.append(QStringLiteral("after %1").arg(++n));
            view.stateChanged();
            QTRY_COMPARE(edit->document()->lastBlock().text(), QStringLiteral("after %1").arg(n));
            QCOMPARE(edit->cursorForPosition(QPoint(20, 5)).block().text(), topLine);
            QVERIFY(view.marker()->isVisible());
        }
        QTest::mouseClick(view.marker(), Qt::LeftButton);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(view.marker()->isHidden());
        state.append(QStringLiteral("newest"));
        view.stateChanged();
        QTRY_COMPARE(edit->document()->lastBlock().text(), QStringLiteral("newest"));
        QCOMPARE(bar->value(), bar->maximum());
    }

    void longLineWraps() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(400, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        state.append(QString(3000, QLatin1Char('x')));
        view.sync();
        const QTextBlock block = view.textArea()->document()->firstBlock();
        QTRY_VERIFY(block.layout()->lineCount() > 10);
        QVERIFY(!view.textArea()->horizontalScrollBar()->isVisible());
    }

    // Find selects the next match and wraps around; every match is highlighted.
    void find() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 240);
        view.show();
        for (int i = 0; i < 300; ++i)
            state.append(i % 100 == 7 ? QStringLiteral("Player%1 joined the game").arg(i)
                                      : QStringLiteral("tick %1").arg(i));
        QCOMPARE(view.find(QStringLiteral("joined")), 3);
        QPlainTextEdit* edit = view.textArea();
        QCOMPARE(edit->textCursor().block().text(), QStringLiteral("Player7 joined the game"));
        view.find(QStringLiteral("joined"));
        QCOMPARE(edit->textCursor().block().text(), QStringLiteral("Player107 joined the game"));
        view.find(QStringLiteral("joined"));
        view.find(QStringLiteral("joined")); // wraps to the first
        QCOMPARE(edit->textCursor().block().text(), QStringLiteral("Player7 joined the game"));
        view.find(QStringLiteral("joined"), true); // and back round to the last
        QCOMPARE(edit->textCursor().block().text(), QStringLiteral("Player207 joined the game"));
        QCOMPARE(edit->extraSelections().size(), 3);
        QCOMPARE(view.find(QStringLiteral("nowhere")), 0);
        view.clearFind();
        QVERIFY(edit->extraSelections().isEmpty());
    }

    // Find stays open while output streams in and old lines fall off the front: the marks are
    // always the first matches of the kept output (at most 2,000), none twice, none stale, also
    // when the search must go on in the middle of the output after the first marks fell off.
    void findFollowsNewOutput_data() {
        QTest::addColumn<int>("every"); // one line in `every` holds the term; 0: none
        QTest::newRow("rare") << 37;
        QTest::newRow("every line: held at 2,000") << 1;
        QTest::newRow("every other line") << 2;
        QTest::newRow("none") << 0;
    }
    void findFollowsNewOutput() {
        QFETCH(int, every);
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 240);
        view.show();
        QPlainTextEdit* edit = view.textArea();
        QTextDocument* doc = edit->document();
        const QString term = QStringLiteral("joined");
        int n = 0;
        const auto feed = [&](int count) {
            for (int i = 0; i < count; ++i) {
                ++n;
                state.append(every > 0 && n % every == 0
                                 ? QStringLiteral("Player%1 joined the game").arg(n)
                                 : QStringLiteral("tick %1").arg(n));
                view.stateChanged();
            }
        };
        const auto marks = [edit] {
            QList<std::pair<int, int>> out;
            for (const QTextEdit::ExtraSelection& m : edit->extraSelections())
                out.append({m.cursor.selectionStart(), m.cursor.selectionEnd()});
            return out;
        };
        const auto searched = [doc, &term] {
            QList<std::pair<int, int>> out;
            for (QTextCursor at = doc->find(term, 0); !at.isNull() && out.size() < 2000;
                 at = doc->find(term, at))
                out.append({at.selectionStart(), at.selectionEnd()});
            return out;
        };
        feed(50);
        view.find(term);
        QCOMPARE(marks(), searched());
        for (int round = 0; round < 9; ++round) {
            feed(round % 3 == 2 ? 4'500 : 250);
            QTRY_COMPARE(doc->lastBlock().text(), shown(state.lines().back().text));
            QCOMPARE(marks(), searched());
        }
        QVERIFY(state.begin() > 0);
        QCOMPARE(view.find(term), int(searched().size()));
    }

    void looksLikeAConsole() {
        ConsoleState state;
        QWidget page;
        page.setAutoFillBackground(true);
        page.resize(720, 340);
        auto* view = new ConsoleView(state, &page);
        view->setGeometry(20, 20, 680, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString daemon = QStringLiteral("\x1b[33m\x1b[1m[Vantor Daemon]:\x1b[39m ");
        const QStringList frames = {
            daemon + QStringLiteral("Server marked as starting...\x1b[0m"),
            QStringLiteral("\x1b[36m[12:00:01 INFO]:\x1b[0m Starting minecraft server version "
                           "1.20.4"),
            QStringLiteral("\x1b[36m[12:00:01 INFO]:\x1b[0m Loading properties"),
            QStringLiteral("\x1b[33;1m[12:00:04 WARN]:\x1b[0m Can't keep up! Is the server "
                           "overloaded?"),
            QStringLiteral("\x1b[31;1m[12:00:04 ERROR]:\x1b[0m Could not pass event to "
                           "\x1b[4mEssentials\x1b[24m"),
            QStringLiteral("\x1b[36m[12:00:05 INFO]:\x1b[0m Done (4.021s)! For help, type "
                           "\"help\""),
            QStringLiteral("\x1b[38;5;208m256-colour amber\x1b[0m \x1b[38;2;120;200;255mtrue "
                           "colour sky\x1b[0m \x1b[7m inverse \x1b[0m \x1b[2mdim\x1b[0m"),
            daemon + QStringLiteral("Server marked as running...\x1b[0m"),
        };
        for (const QString& f : frames)
            state.append(f);
        view->sync();
        QCOMPARE(view->textArea()->document()->blockCount(), int(frames.size()));
        const QImage shot = screen_test::screenshot(&page, QStringLiteral("console_colours"));
        const QPoint inside(view->x() + view->width() - 40, view->y() + view->height() - 10);
        QCOMPARE(shot.pixelColor(inside).rgb(), palette::consoleBackground().rgb());
        // The daemon's notice is drawn in its yellow: some pixel of the first line has it.
        QPlainTextEdit* edit = view->textArea();
        const QRect first = edit->cursorRect(QTextCursor(edit->document()))
                                .translated(edit->viewport()->mapTo(&page, QPoint(0, 0)));
        bool yellow = false;
        for (int x = view->x() + 8; x < view->x() + 200 && !yellow; ++x)
            for (int y = first.top(); y <= first.bottom() && !yellow; ++y) {
                const QColor c = shot.pixelColor(x, y);
                yellow = c.red() > 150 && c.green() > 120 && c.blue() < 90;
            }
        QVERIFY2(yellow, "the daemon's notice is yellow");
        QVERIFY(edit->font().families().startsWith(QStringLiteral("Consolas")));
    }
};

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
