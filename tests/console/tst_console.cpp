// The console's output model and pane: the 500-piece window, the pane mirroring it exactly, the
// per-frame catch-up and the bottom anchoring.

#include "screen.h"
#include "theme.h"
#include "ui/pages/server/console_state.h"
#include "ui/pages/server/console_view.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

QString piece(int i) {
    return QStringLiteral("<%1>").arg(i);
}

QString expectedJoin(int first, int last) {
    QString out;
    for (int i = first; i <= last; ++i)
        out += piece(i);
    return out;
}

QStringList blocksOf(const QTextDocument* doc) {
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// Output a server might print: lines, partial lines, CRLF, progress carriage returns, colour
// escapes, empty pieces and characters the text document treats specially.
QString randomPiece(QRandomGenerator& rng) {
    static const QStringList parts = {
        QStringLiteral("[12:00:01 INFO]: Preparing spawn area: 42%"),
        QStringLiteral("\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r"),
        QStringLiteral("\x1b[33mWARN\x1b[0m "),
        QStringLiteral("\t"),
        QString(QChar(0x2029)),
        QString(QChar(0x2028)),
        QString(QChar(0xFDD0)),
        QString(QChar(0xFFFC)),
        QString(QChar(0x00A0)),
        QStringLiteral("Ünïcödé ✓ 日本"),
        QStringLiteral("a"),
    };
    QString out;
    const int n = rng.bounded(0, 6); // 0 gives an empty piece
    for (int i = 0; i < n; ++i)
        out += parts.at(rng.bounded(qsizetype(parts.size())));
    if (rng.bounded(50) == 0)
        out += QString(rng.bounded(200, 3000), QLatin1Char('x')); // a long unbroken piece
    return out;
}

} // namespace

class TestConsole : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void window_data();
    void window();
    void piecesJoinWithoutSeparators();
    void emptyPieceCounts();
    void streamOffsets();

    void placeholderUntilFirstPiece();
    void rendering_data();
    void rendering();
    void documentMirrorsStateAcrossTrimming();
    void catchesUpOncePerFrame();
    void atBottomStaysAtBottom();
    void scrolledUpKeepsDistanceFromBottom();
    void looksLikeAConsole();
};

void TestConsole::initTestCase() {
    screen_test::setUp();
}

void TestConsole::window_data() {
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("first"); // first kept piece, 1-based
    QTest::addColumn<int>("last");

    QTest::newRow("none") << 0 << 1 << 0;
    QTest::newRow("one") << 1 << 1 << 1;
    QTest::newRow("exactly 500") << 500 << 1 << 500;
    QTest::newRow("501st pushes out the 1st") << 501 << 2 << 501;
    QTest::newRow("many") << 1234 << 735 << 1234;
}

void TestConsole::window() {
    QFETCH(int, appended);
    QFETCH(int, first);
    QFETCH(int, last);

    ConsoleState state;
    for (int i = 1; i <= appended; ++i)
        state.append(piece(i));

    const int kept = last - first + 1;
    QCOMPARE(qsizetype(state.lines().size()), qsizetype(kept));
    QCOMPARE(state.isEmpty(), kept == 0);
    if (kept > 0) {
        QCOMPARE(state.lines().front(), piece(first));
        QCOMPARE(state.lines().back(), piece(last));
        QCOMPARE(state.text(), expectedJoin(first, last));
    } else {
        QCOMPARE(state.text(), QStringLiteral("Waiting for console\u2026"));
    }
    QCOMPARE(state.end() - state.begin(), qint64(expectedJoin(first, last).size()));
}

void TestConsole::piecesJoinWithoutSeparators() {
    ConsoleState state;
    for (const char* p : {"Starting", " server", "\n", "", "Done (3.2s)!", "\r\n", "> "})
        state.append(QString::fromUtf8(p));
    QCOMPARE(state.text(), QStringLiteral("Starting server\nDone (3.2s)!\r\n> "));
    QCOMPARE(state.lines().size(), size_t(7));
}

void TestConsole::emptyPieceCounts() {
    ConsoleState state;
    for (int i = 1; i <= 500; ++i)
        state.append(piece(i));
    const QString before = state.text();

    const ConsoleState::Change change = state.append(QString());
    QCOMPARE(change._appended, qsizetype(0));
    QCOMPARE(change._dropped, piece(1).size());
    QCOMPARE(state.lines().size(), size_t(500));
    QCOMPARE(state.lines().back(), QString());
    QCOMPARE(state.text(), before.mid(piece(1).size()));
}

void TestConsole::streamOffsets() {
    // A view catches up through begin/end/textFrom/textBetween; they must agree with the
    // joined text at every offset, across piece boundaries and after trimming.
    QRandomGenerator rng(7);
    ConsoleState state;
    for (int round = 0; round < 40; ++round) {
        const int n = rng.bounded(1, 90);
        for (int i = 0; i < n; ++i) {
            const qint64 endBefore = state.end();
            const QString p = randomPiece(rng);
            const ConsoleState::Change c = state.append(p);
            QCOMPARE(c._appended, p.size());
            QCOMPARE(state.end(), endBefore + p.size());
        }
        const QString joined = state.joined();
        QCOMPARE(state.end() - state.begin(), qint64(joined.size()));
        for (int k = 0; k < 20; ++k) {
            const qint64 a = state.begin() + rng.bounded(qint64(joined.size()) + 1);
            const qint64 b = a + rng.bounded(state.end() - a + 1);
            QCOMPARE(state.textBetween(a, b), joined.mid(a - state.begin(), b - a));
            QCOMPARE(state.textFrom(a), joined.mid(a - state.begin()));
        }
        // Offsets before the window clamp to what is kept.
        QCOMPARE(state.textFrom(state.begin() - 1000), joined);
    }
    QVERIFY(state.begin() > 0); // trimming happened
}

void TestConsole::placeholderUntilFirstPiece() {
    ConsoleState state;
    ConsoleView view(state);
    QCOMPARE(view.textArea()->toPlainText(), QStringLiteral("Waiting for console\u2026"));

    state.append(QStringLiteral("Server marked as running\n"));
    view.stateChanged();
    QTRY_COMPARE(view.textArea()->toPlainText(), QStringLiteral("Server marked as running\n"));
}

void TestConsole::rendering_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("blocks"); // the lines the pane shows

    QTest::newRow("piece without line break continues the line")
        << QStringList{"abc", "def\n", "ghi"} << QStringList{"abcdef", "ghi"};
    QTest::newRow("carriage returns break no line")
        << QStringList{"one\r\n", "two\rthree\n"}
        << QStringList{QStringLiteral("one\u2060"), QStringLiteral("two\u2060three"), ""};
    QTest::newRow("escape sequences kept")
        << QStringList{"\x1b[31mred\x1b[0m\n"} << QStringList{"\x1b[31mred\x1b[0m", ""};
    QTest::newRow("empty pieces change nothing")
        << QStringList{"", "x", "", "", "y"} << QStringList{"xy"};
    QTest::newRow("line break split across pieces")
        << QStringList{"a\r", "\nb"} << QStringList{QStringLiteral("a\u2060"), "b"};
    QTest::newRow("only empty pieces") << QStringList{"", ""} << QStringList{""};
}

void TestConsole::rendering() {
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, blocks);

    ConsoleState state;
    ConsoleView view(state);
    for (const QString& p : pieces) {
        state.append(p);
        view.sync(); // one edit per piece: the split line break is the hard case
    }
    QCOMPARE(blocksOf(view.textArea()->document()), blocks);
    view.textArea()->selectAll();
    QCOMPARE(view.selectedText(), pieces.join(QString()));
}

void TestConsole::documentMirrorsStateAcrossTrimming() {
    QRandomGenerator rng(42);
    ConsoleState state;
    ConsoleView view(state);
    view.resize(500, 300);
    view.show();
    QTextDocument* doc = view.textArea()->document();

    for (int round = 0; round < 30; ++round) {
        // Bursts from a few pieces up to more than the window between two frames.
        const int n = round % 7 == 3 ? rng.bounded(500, 1300) : rng.bounded(1, 120);
        for (int i = 0; i < n; ++i) {
            state.append(randomPiece(rng));
            view.stateChanged();
        }
        view.sync();
        const QString joined = state.joined();
        QCOMPARE(doc->characterCount() - 1, joined.size());
        QCOMPARE(doc->toRawText(), ConsoleView::displayForm(joined));
    }
    QVERIFY(state.begin() > 0);

    // Copying hands out exactly what was received, control characters and all: the keyboard
    // shortcuts, and the context menu's Copy.
    QPlainTextEdit* edit = view.textArea();
    QVERIFY(edit->focusPolicy() & Qt::ClickFocus);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), state.joined());

    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    QAction* copy = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Copy")))
            copy = a;
    QVERIFY(copy && copy->isEnabled());
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), state.joined());

    // A partial selection maps to the same characters of the state.
    QTextCursor c(doc);
    c.setPosition(17);
    c.setPosition(doc->characterCount() - 40, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    QCOMPARE(view.selectedText(), state.joined().mid(17, doc->characterCount() - 40 - 17));
}

void TestConsole::catchesUpOncePerFrame() {
    ConsoleState state;
    ConsoleView view(state);
    view.resize(500, 300);
    view.show();
    QTextDocument* doc = view.textArea()->document();
    QSignalSpy edits(doc, &QTextDocument::contentsChange);

    for (int burst = 0; burst < 3; ++burst) {
        edits.clear();
        for (int i = 0; i < 400; ++i) {
            state.append(QStringLiteral("line %1 of burst %2\n").arg(i).arg(burst));
            view.stateChanged();
        }
        QCOMPARE(edits.count(), 0); // nothing happens before the frame
        QTRY_COMPARE(doc->toRawText(), ConsoleView::displayForm(state.joined()));
        // The placeholder or the trimmed pieces removed and the new text added in one edit.
        QCOMPARE(edits.count(), 1);
    }
}

void TestConsole::atBottomStaysAtBottom() {
    ConsoleState state;
    ConsoleView view(state);
    view.resize(500, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QPlainTextEdit* edit = view.textArea();
    QScrollBar* bar = edit->verticalScrollBar();

    auto newestInView = [&] {
        QTextCursor end(edit->document());
        end.movePosition(QTextCursor::End);
        end.movePosition(QTextCursor::StartOfBlock);
        end.movePosition(QTextCursor::PreviousCharacter); // the last line with text on it
        return edit->viewport()->rect().contains(edit->cursorRect(end));
    };

    int n = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 300; ++i) // the later rounds trim the front
            state.append(QStringLiteral("tick %1\n").arg(++n));
        view.stateChanged();
        QTRY_COMPARE(edit->document()->toRawText(), ConsoleView::displayForm(state.joined()));
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(view.distanceFromBottom(), 0);
        QVERIFY(newestInView());
    }

    // A resize keeps the bottom in view too.
    view.resize(500, 400);
    QTRY_VERIFY(newestInView());
    QCOMPARE(bar->value(), bar->maximum());
}

void TestConsole::scrolledUpKeepsDistanceFromBottom() {
    ConsoleState state;
    ConsoleView view(state);
    view.resize(500, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.textArea()->verticalScrollBar();

    int n = 0;
    for (int i = 0; i < 450; ++i)
        state.append(QStringLiteral("before %1\n").arg(++n));
    view.sync();
    bar->setValue(bar->maximum() - 30); // the user scrolls up 30 lines
    QCOMPARE(view.distanceFromBottom(), 30);

    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 120; ++i) // more arrives and old lines fall off the front
            state.append(QStringLiteral("after %1\n").arg(++n));
        view.stateChanged();
        QTRY_COMPARE(view.textArea()->document()->toRawText(),
                     ConsoleView::displayForm(state.joined()));
        QCOMPARE(bar->maximum() - bar->value(), 30);
        QCOMPARE(view.distanceFromBottom(), 30);
    }

    // Back at the bottom, the pane follows the output again.
    bar->setValue(bar->maximum());
    state.append(QStringLiteral("newest\n"));
    view.stateChanged();
    QTRY_VERIFY(view.textArea()->document()->toPlainText().endsWith(QStringLiteral("newest\n")));
    QCOMPARE(bar->value(), bar->maximum());
}

void TestConsole::looksLikeAConsole() {
    ConsoleState state;
    QWidget page;
    page.setAutoFillBackground(true);
    page.resize(720, 340);
    auto* view = new ConsoleView(state, &page);
    view->setGeometry(20, 20, 680, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    const QStringList lines = {
        "container@vantor~ Server marked as starting...\n",
        "[12:00:01 INFO]: Starting minecraft server version 1.20.4\n",
        "[12:00:01 INFO]: Loading properties\n",
        "[12:00:02 INFO]: Preparing level \"world\"\n",
        "[12:00:03 INFO]: Preparing spawn area: ",
        "84%",
        "\n",
        "\x1b[33m[12:00:04 WARN]: Can't keep up! Is the server overloaded?\x1b[0m\n",
        "[12:00:05 INFO]: Done (4.021s)! For help, type \"help\"\n",
        "[12:00:09 INFO]: Steve joined the game\n",
        "> ",
    };
    for (const QString& l : lines)
        state.append(l);
    view->stateChanged();
    QTRY_COMPARE(view->textArea()->document()->toRawText(),
                 ConsoleView::displayForm(state.joined()));
    QCOMPARE(view->textArea()->document()->blockCount(), 9);

    const QImage shot = screen_test::screenshot(&page, QStringLiteral("console_pane"));

    // Console background inside, a hairline (lighter than both sides) on the edge.
    const QPoint inside(view->x() + view->width() - 40, view->y() + view->height() - 10);
    QCOMPARE(shot.pixelColor(inside).rgb(), palette::consoleBackground().rgb());
    const QColor edge = shot.pixelColor(view->x() + view->width() / 2, view->y());
    QVERIFY(edge.lightness() > palette::consoleBackground().lightness());
    QVERIFY(edge.lightness() >
            shot.pixelColor(view->x() + view->width() / 2, view->y() - 3).lightness());
    QVERIFY(view->textArea()->font().families().startsWith(QStringLiteral("Consolas")));
    // The text is drawn: the first line's row holds pixels well off the background.
    QPlainTextEdit* edit = view->textArea();
    const QRect firstLine = edit->cursorRect(QTextCursor(edit->document()))
                                .translated(edit->viewport()->mapTo(&page, QPoint(0, 0)));
    bool drawn = false;
    for (int x = view->x() + 8; x < view->x() + view->width() / 2 && !drawn; ++x)
        drawn = std::abs(qGray(shot.pixel(x, firstLine.center().y())) -
                         qGray(palette::consoleBackground().rgb())) > 60;
    QVERIFY2(drawn, "the first line is drawn");

    // Full and scrolled: the newest line at the bottom, the scroll bar in the theme's look.
    for (int i = 0; i < 120; ++i)
        state.append(
            QStringLiteral("[12:01:%1 INFO]: Saving chunks for level 'ServerLevel[world]'\n")
                .arg(i % 60, 2, 10, QLatin1Char('0')));
    view->stateChanged();
    QTRY_COMPARE(edit->document()->toRawText(), ConsoleView::displayForm(state.joined()));
    QScrollBar* bar = edit->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->distanceFromBottom(), 0);
    const QImage full = screen_test::screenshot(&page, QStringLiteral("console_pane_full"));
    // The bar's handle is drawn at the bottom of its groove, lighter than the groove's top.
    const QRect groove(bar->mapTo(&page, QPoint(0, 0)), bar->size());
    const int x = groove.center().x();
    QVERIFY(qGray(full.pixel(x, groove.bottom() - 6)) > qGray(full.pixel(x, groove.top() + 6)));
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
