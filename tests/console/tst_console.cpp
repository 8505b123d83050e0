// The console's output model and pane: frames as lines, the 10,000-line scrollback, colours in
// the pane and plain text in the clipboard, progress lines that overwrite themselves, the
// per-frame catch-up, following the output at the bottom and staying put when scrolled up,
// wrapping, selecting with the mouse, find.

#include "screen.h"
#include "theme.h"
#include "ui/pages/server/console_view.h"
#include "view_state/console_find.h"
#include "view_state/console_state.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <optional>

namespace {

QStringList linesOf(const ConsoleView& view) {
    return view.shownText().split(QLatin1Char('\n'));
}

// Output a server might print: lines, breaks inside frames, colours, other escapes, empty
// frames and characters the text engine takes for line breaks.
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

// What the pane shows for a kept line.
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

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void placeholderUntilFirstLine() {
        ConsoleState state;
        ConsoleView view(state);
        QCOMPARE(view.shownText(), QStringLiteral("Waiting for console\u2026"));
        state.append(QStringLiteral("Server marked as running"));
        view.stateChanged();
        QTRY_COMPARE(view.shownText(), QStringLiteral("Server marked as running"));
    }

    // One line per frame in the pane, whatever ends the frame; escapes become colours.
    void rendering_data() {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("lines");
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
        QTest::newRow("separators inside a line") << QStringList{QStringLiteral("a\u2029b\ufdd0c")}
                                                  << QStringList{QStringLiteral("a\ufffdb\ufffdc")};
    }
    void rendering() {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, lines);
        ConsoleState state;
        ConsoleView view(state);
        view.resize(400, 200);
        view.show();
        for (const QString& f : frames) {
            state.append(f);
            view.sync();
        }
        QCOMPARE(linesOf(view), lines);
        // A separator inside a line does not break it into rows of its own.
        for (qint64 line = state.begin(); line < state.end(); ++line)
            QCOMPARE(view.output()->rowsOf(line), 1);
    }

    // The pane carries the colours and attributes; copying gives the plain text.
    void coloursInThePanePlainInTheClipboard() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(600, 300);
        view.show();
        state.append(QStringLiteral("\x1b[31mred\x1b[0m \x1b[1;38;5;208mamber\x1b[0m "
                                    "\x1b[38;2;1;2;3;48;5;4mrgb\x1b[0m \x1b[4;3minked\x1b[0m"));
        state.append(QStringLiteral("\x1b[7minverse\x1b[0m plain"));
        view.sync();
        ConsoleOutput* out = view.output();
        const auto formatAt = [&](int line, int pos) {
            return out->formatAt(state.begin() + line, pos);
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

        QGuiApplication::clipboard()->clear();
        QTest::keyClick(out, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(out, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("red amber rgb inked\ninverse plain"));
        QCOMPARE(state.plainText(), QStringLiteral("red amber rgb inked\ninverse plain\n"));
    }

    // Progress written with carriage returns keeps only its final state: in the kept line, in
    // what is copied and saved, in what assistive technology reads, and in what is drawn, which
    // is the same as for the final text written once. Its colours follow the overwrite.
    void carriageReturnShowsTheFinalText() {
        const QString progress =
            QStringLiteral("\x1b[33mdownloading\x1b[0m 10%\rdownloading 20%\r\x1b[32mdone\x1b[0m");
        const QString final = QStringLiteral("\x1b[32mdone\x1b[0mloading 20%");
        ConsoleState state, direct;
        QWidget page;
        page.resize(420, 140);
        auto* view = new ConsoleView(state, &page);
        auto* once = new ConsoleView(direct, &page);
        view->setGeometry(0, 0, 420, 70);
        once->setGeometry(0, 70, 420, 70);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (const QString& frame : {QStringLiteral("fetching"), progress}) {
            state.append(frame);
            direct.append(frame == progress ? final : frame);
        }
        view->sync();
        once->sync();

        const QString shownLine = QStringLiteral("doneloading 20%");
        QCOMPARE(state.lines().back().text, shownLine);
        QCOMPARE(state.plainText(), QStringLiteral("fetching\n") + shownLine + QLatin1Char('\n'));
        QCOMPARE(view->shownText(), QStringLiteral("fetching\n") + shownLine);
        ConsoleOutput* out = view->output();
        QCOMPARE(out->formatAt(state.end() - 1, 0).foreground().color(), palette::consoleAnsi(2));
        QVERIFY(!out->formatAt(state.end() - 1, 4).hasProperty(QTextFormat::ForegroundBrush));

        QGuiApplication::clipboard()->clear();
        QTest::keyClick(out, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(out, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("fetching\n") + shownLine);
        out->setSelection({}, {});
        out->clearFocus();

        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(out)->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("fetching\n") + shownLine);

        const QImage shot = screen_test::screenshot(&page, QStringLiteral("console_progress"));
        QCOMPARE(shot.copy(view->geometry()), shot.copy(once->geometry()));
    }

    // Dragging selects from where the button went down to where it is; a double click takes a
    // word, a third click the line, Shift+click extends. Assistive technology reads the same
    // text by offsets.
    void mouseSelects() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        state.append(QStringLiteral("[INFO] Steve joined the game"));
        state.append(QStringLiteral("\x1b[33m[WARN]\x1b[0m Can't keep up!"));
        state.append(QStringLiteral("third line"));
        view.sync();
        ConsoleOutput* out = view.output();
        QWidget* vp = out->viewport();
        const auto at = [&](int line, qsizetype column) {
            // The middle of the character's cell, found by asking the pane where the cell is.
            const QRect rect = out->lineRect(state.begin() + line);
            const qreal cell = QFontMetricsF(out->font()).horizontalAdvance(QLatin1Char('x'));
            return QPoint(rect.left() + int(cell * (qreal(column) + 0.4)), rect.center().y());
        };
        QTest::mousePress(vp, Qt::LeftButton, {}, at(0, 7));
        QTest::mouseMove(vp, at(1, 6));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(1, 6));
        QCOMPARE(out->selectedText(), QStringLiteral("Steve joined the game\n[WARN]"));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, at(2, 5));
        QCOMPARE(out->selectedText(),
                 QStringLiteral("Steve joined the game\n[WARN] Can't keep up!\nthird"));
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(0, 9));
        QCOMPARE(out->selectedText(), QStringLiteral("Steve"));
        QTest::mousePress(vp, Qt::LeftButton, {}, at(0, 9));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(0, 9));
        QCOMPARE(out->selectedText(), QStringLiteral("[INFO] Steve joined the game"));
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(1, 2));
        QVERIFY(!out->hasSelection());

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(out);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Terminal);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        const QString all =
            QStringLiteral("[INFO] Steve joined the game\n[WARN] Can't keep up!\nthird line");
        QCOMPARE(text->characterCount(), int(all.size()));
        QCOMPARE(text->text(0, text->characterCount()), all);
        const int warn = int(all.indexOf(QStringLiteral("[WARN]")));
        text->setSelection(0, warn, warn + 6);
        QCOMPARE(out->selectedText(), QStringLiteral("[WARN]"));
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(warn, warn + 6));
    }

    // However the frames come and however many lines fall off the front, the pane shows the
    // newest lines at its bottom, and a selection loses only what fell off.
    void paneFollowsStateAcrossTrimming() {
        QRandomGenerator rng(42);
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ConsoleOutput* out = view.output();
        for (int round = 0; round < 24; ++round) {
            const int n = round % 5 == 3 ? rng.bounded(3000, 6000) : rng.bounded(1, 200);
            if (round == 23) // from an old line to the newest, before a long burst
                out->setSelection({state.begin() + 5, 0},
                                  {state.end() - 1, state.lines().back().text.size()});
            for (int i = 0; i < n; ++i) {
                state.append(randomFrame(rng));
                view.stateChanged();
            }
            view.sync();
            QCOMPARE(linesOf(view), shownLines(state));
            const QRect last = out->lineRect(state.end() - 1);
            QVERIFY2(!last.isEmpty() && last.bottom() < out->viewport()->height(),
                     "the newest line is in view");
            QCOMPARE(out->lineAt(QPoint(20, last.center().y())), state.end() - 1);
            QCOMPARE(out->verticalScrollBar()->value(), out->verticalScrollBar()->maximum());
            QVERIFY(out->selectionStart().line >= state.begin());
        }
        QVERIFY(state.begin() > 0);
        QCOMPARE(qsizetype(state.lines().size()), ConsoleState::kMaxLines);
        QVERIFY(out->hasSelection());
        QCOMPARE(out->selectionStart(), (ConsolePosition{state.begin(), 0}));
    }

    // Scrolled to the oldest line, the pane is painted and asked before it has caught up with a
    // burst that pushed that line out: it shows the oldest kept line instead.
    void paintedBeforeCatchingUp() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ConsoleOutput* out = view.output();
        for (int i = 0; i < int(ConsoleState::kMaxLines); ++i)
            state.append(QStringLiteral("line %1").arg(i));
        view.sync();
        QTest::keyClick(out, Qt::Key_Home);
        const QPoint top(20, ConsoleOutput::kMargin + 2);
        QCOMPARE(out->lineAt(top), state.begin());
        for (int i = 0; i < 500; ++i)
            state.append(QStringLiteral("more %1").arg(i));
        out->viewport()->repaint();
        QCOMPARE(out->lineAt(top), state.begin());
        QCOMPARE(out->positionAt(top).line, state.begin());
        QCOMPARE(out->lineRect(state.begin()).top(), ConsoleOutput::kMargin);
        QTest::keyClick(out, Qt::Key_PageDown);
        QVERIFY(out->lineAt(top) > state.begin());
        view.sync();
        QVERIFY(view.marker()->isVisible());
    }

    // Out of sight (another tab in front) the pane lays nothing out; shown again, it is at the
    // newest line.
    void catchesUpWhenShownAgain() {
        ConsoleState state;
        QWidget page;
        page.resize(500, 260);
        auto* view = new ConsoleView(state, &page);
        view->setGeometry(0, 0, 500, 260);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        ConsoleOutput* out = view->output();
        int n = 0;
        for (int round = 0; round < 2; ++round) {
            view->hide();
            for (int i = 0; i < 400; ++i)
                state.append(QStringLiteral("line %1").arg(++n));
            view->sync();
            QVERIFY(out->lineRect(state.end() - 1).isEmpty());
            view->show();
            const QRect last = out->lineRect(state.end() - 1);
            QVERIFY(!last.isEmpty());
            QVERIFY(last.bottom() < out->viewport()->height());
            QCOMPARE(out->verticalScrollBar()->value(), out->verticalScrollBar()->maximum());
        }
    }

    // A burst between two frames is caught up with once, on the frame.
    void catchesUpOncePerFrame() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 300);
        view.show();
        QSignalSpy catchUps(&view, &ConsoleView::caughtUp);
        for (int burst = 0; burst < 3; ++burst) {
            catchUps.clear();
            for (int i = 0; i < 400; ++i) {
                state.append(QStringLiteral("line %1 of burst %2").arg(i).arg(burst));
                view.stateChanged();
            }
            QCOMPARE(catchUps.count(), 0);
            QTRY_COMPARE(catchUps.count(), 1);
            QTest::qWait(3 * ConsoleView::kFrameMs);
            QCOMPARE(catchUps.count(), 1);
        }
    }

    void atBottomFollowsTheOutput() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ConsoleOutput* out = view.output();
        QScrollBar* bar = out->verticalScrollBar();
        int n = 0;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 300; ++i)
                state.append(QStringLiteral("tick %1").arg(++n));
            view.stateChanged();
            QTRY_VERIFY(!out->lineRect(state.end() - 1).isEmpty());
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value(), bar->maximum());
            QVERIFY(view.marker()->isHidden());
        }
        view.resize(500, 400);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(out->lineRect(state.end() - 1).bottom() < out->viewport()->height());
    }

    // Scrolled up, the pane stays on the lines in view, also while old lines fall off the
    // front, and offers the marker; the marker takes the reader to the bottom.
    void scrolledUpStaysPut_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("scroll bar") << QStringLiteral("bar");
        QTest::newRow("Page Up") << QStringLiteral("key");
        QTest::newRow("wheel") << QStringLiteral("wheel");
    }
    void scrolledUpStaysPut() {
        QFETCH(QString, how);
        ConsoleState state;
        ConsoleView view(state);
        view.resize(500, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ConsoleOutput* out = view.output();
        QScrollBar* bar = out->verticalScrollBar();
        QSignalSpy catchUps(&view, &ConsoleView::caughtUp);
        int n = 0;
        for (int i = 0; i < int(ConsoleState::kMaxLines); ++i)
            state.append(QStringLiteral("before %1").arg(++n));
        view.sync();
        if (how == QLatin1String("bar")) {
            bar->setValue(bar->maximum() - 200);
        } else if (how == QLatin1String("key")) {
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(out, Qt::Key_PageUp);
        } else {
            QWheelEvent wheel(QPointF(50, 50), out->mapToGlobal(QPointF(50, 50)), {},
                              QPoint(0, 120 * 5), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(out->viewport(), &wheel);
        }
        QVERIFY(!view.atBottom());
        const QPoint top(20, ConsoleOutput::kMargin + 2);
        const qint64 topLine = out->lineAt(top);
        QVERIFY(topLine >= 0);
        const QString topText = state.line(topLine).text;
        QVERIFY(view.marker()->isHidden());

        for (int round = 0; round < 3; ++round) {
            catchUps.clear();
            for (int i = 0; i < 150; ++i)
                state.append(QStringLiteral("after %1").arg(++n));
            view.stateChanged();
            QTRY_COMPARE(catchUps.count(), 1);
            QCOMPARE(state.line(out->lineAt(top)).text, topText);
            QVERIFY(view.marker()->isVisible());
        }
        QTest::mouseClick(view.marker(), Qt::LeftButton);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(view.marker()->isHidden());
        state.append(QStringLiteral("newest"));
        view.stateChanged();
        QTRY_VERIFY(!out->lineRect(state.end() - 1).isEmpty());
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A long line wraps into rows; the wheel moves by rows, so the middle of a line taller than
    // the pane can be read.
    void longLineWraps() {
        ConsoleState state;
        ConsoleView view(state);
        view.resize(400, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        state.append(QStringLiteral("first"));
        state.append(QString(3000, QLatin1Char('x')));
        for (int i = 0; i < 50; ++i)
            state.append(QStringLiteral("after %1").arg(i));
        view.sync();
        ConsoleOutput* out = view.output();
        const qint64 longLine = state.begin() + 1;
        const QPoint top(20, ConsoleOutput::kMargin + 2);
        QVERIFY(out->rowsOf(longLine) > 40);
        QVERIFY(!out->horizontalScrollBar()->isVisible());
        QTest::keyClick(out, Qt::Key_Home);
        QCOMPARE(out->lineAt(top), state.begin());
        // Down by rows: after the first line, still inside the long one.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(out, Qt::Key_Down);
        QCOMPARE(out->lineAt(top), longLine);
        QVERIFY(out->lineRect(longLine).top() < 0);
        // Deep inside it, then wider: it wraps into fewer rows, and its last ones are on top.
        for (int i = 0; i < 36; ++i)
            QTest::keyClick(out, Qt::Key_Down);
        view.resize(1600, 240);
        QVERIFY(out->rowsOf(longLine) < 20);
        QCOMPARE(out->lineAt(top), longLine);
        QTest::keyClick(out, Qt::Key_End);
        QVERIFY(view.atBottom());
        QVERIFY(!out->lineRect(state.end() - 1).isEmpty());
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
        ConsoleOutput* out = view.output();
        const auto selectedLine = [&] { return state.line(out->selectionStart().line).text; };
        QCOMPARE(view.find(QStringLiteral("JOINED")), 3);
        QCOMPARE(out->selectedText(), QStringLiteral("joined"));
        QCOMPARE(selectedLine(), QStringLiteral("Player7 joined the game"));
        QVERIFY(!out->lineRect(out->selectionStart().line).isEmpty());
        view.find(QStringLiteral("joined"));
        QCOMPARE(selectedLine(), QStringLiteral("Player107 joined the game"));
        QVERIFY(!out->lineRect(out->selectionStart().line).isEmpty());
        view.find(QStringLiteral("joined"));
        view.find(QStringLiteral("joined")); // wraps to the first
        QCOMPARE(selectedLine(), QStringLiteral("Player7 joined the game"));
        view.find(QStringLiteral("joined"), true); // and back round to the last
        QCOMPARE(selectedLine(), QStringLiteral("Player207 joined the game"));
        view.find(QStringLiteral("joined"), true);
        QCOMPARE(selectedLine(), QStringLiteral("Player107 joined the game"));
        // Typing more of the word keeps the match where it is.
        QCOMPARE(view.find(QStringLiteral("joined t"), false, true), 3);
        QCOMPARE(selectedLine(), QStringLiteral("Player107 joined the game"));
        QCOMPARE(view.matches().size(), size_t(3));
        QCOMPARE(view.find(QStringLiteral("nowhere")), 0);
        view.clearFind();
        QVERIFY(view.matches().empty());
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
        const QString term = QStringLiteral("joined");
        int n = 0;
        const auto feed = [&](int count) {
            for (int i = 0; i < count; ++i) {
                ++n;
                state.append(every > 0 && n % every == 0
                                 ? QStringLiteral("Player%1 joined the game, joined").arg(n)
                                 : QStringLiteral("tick %1").arg(n));
                view.stateChanged();
            }
        };
        const auto marks = [&view] {
            QList<std::pair<qint64, qsizetype>> out;
            for (const ConsoleMatch& m : view.matches())
                out.append({m.line, m.start});
            return out;
        };
        const auto searched = [&state, &term] {
            QList<std::pair<qint64, qsizetype>> out;
            for (qint64 line = state.begin(); line < state.end() && out.size() < 2000; ++line) {
                const QString& text = state.line(line).text;
                for (qsizetype at = 0; at + term.size() <= text.size() && out.size() < 2000; ++at)
                    if (QStringView(text).sliced(at, term.size()) == term) {
                        out.append({line, at});
                        at += term.size() - 1;
                    }
            }
            return out;
        };
        QSignalSpy catchUps(&view, &ConsoleView::caughtUp);
        feed(50);
        view.find(term);
        QCOMPARE(marks(), searched());
        for (int round = 0; round < 9; ++round) {
            feed(round % 3 == 2 ? 4'500 : 250);
            catchUps.clear();
            QTRY_VERIFY(catchUps.count() > 0);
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
        QCOMPARE(linesOf(*view).size(), frames.size());
        ConsoleOutput* out = view->output();
        out->setSelection({state.begin() + 2, 0}, {state.begin() + 2, 12});
        const QImage shot = screen_test::screenshot(&page, QStringLiteral("console_colours"));
        const QPoint inside(view->x() + view->width() - 40, view->y() + view->height() - 10);
        QCOMPARE(shot.pixelColor(inside).rgb(), palette::consoleBackground().rgb());
        // The daemon's notice is drawn in its yellow: some pixel of the first line has it.
        const QRect first =
            out->lineRect(state.begin()).translated(out->viewport()->mapTo(&page, QPoint(0, 0)));
        QVERIFY(!first.isEmpty());
        bool yellow = false;
        for (int x = first.left(); x < first.left() + 200 && !yellow; ++x)
            for (int y = first.top(); y <= first.bottom() && !yellow; ++y) {
                const QColor c = shot.pixelColor(x, y);
                yellow = c.red() > 150 && c.green() > 120 && c.blue() < 90;
            }
        QVERIFY2(yellow, "the daemon's notice is yellow");
        QVERIFY(out->font().families().startsWith(QStringLiteral("Consolas")));
    }
};

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
