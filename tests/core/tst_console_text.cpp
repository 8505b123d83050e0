// Console output as text: frames into lines, SGR escapes into styles, carriage returns that
// overwrite, everything else removed, the seam between a replayed log and what was shown, the
// command history.

#include "profile.h"

#include "core/ansi_text.h"
#include "core/command_history.h"
#include "core/log_seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using ansi::Colour;
using ansi::Style;

namespace {

// "text|style" pairs, for comparing a decoded line in one go.
QString describe(const ansi::StyledLine& line) {
    // Walks the spans from left to right and writes the unstyled gaps between them as "[text]" and
    // the spans as "[text|attributes]". For "XYcdef" with one red span over the last four
    // characters the result is "[XY][cdef|fg1]".
    QString out;
    qsizetype at = 0;
    // Writes the unstyled text from the last written position up to the given one. An empty gap
    // writes nothing, so touching spans leave no "[]" between them and an empty line is described
    // as "".
    const auto plain = [&](qsizetype to) {
        if (to > at)
            out += QStringLiteral("[%1]").arg(line.text.mid(at, to - at));
    };
    // The spans must be in order and must not overlap: one that starts before the last written
    // position would have its text written twice, and the comparison would fail.
    for (const ansi::Span& span : line.spans) {
        plain(span.start);
        const Style& s = span.style;
        QString attrs;
        // Attributes come out in a fixed order, foreground, background, then the flags, whatever
        // the order of the codes in the input: "44;97" reads "fg15 bg4". A colour of neither kind
        // writes nothing.
        if (s.fg.kind == Colour::Kind::Indexed)
            attrs += QStringLiteral("fg%1 ").arg(s.fg.index);
        // Six hex digits with leading zeros, so 0x010203 reads "fg#010203".
        if (s.fg.kind == Colour::Kind::Rgb)
            attrs += QStringLiteral("fg#%1 ").arg(s.fg.rgb, 6, 16, QLatin1Char('0'));
        if (s.bg.kind == Colour::Kind::Indexed)
            attrs += QStringLiteral("bg%1 ").arg(s.bg.index);
        if (s.bg.kind == Colour::Kind::Rgb)
            attrs += QStringLiteral("bg#%1 ").arg(s.bg.rgb, 6, 16, QLatin1Char('0'));
        if (s.bold)
            attrs += QStringLiteral("bold ");
        if (s.dim)
            attrs += QStringLiteral("dim ");
        if (s.italic)
            attrs += QStringLiteral("italic ");
        if (s.underline)
            attrs += QStringLiteral("underline ");
        if (s.inverse)
            attrs += QStringLiteral("inverse ");
        // A span whose style has nothing set would come out as "[text|]", not "[text]", so the
        // tables also fail when plain text is given a needless span.
        out +=
            QStringLiteral("[%1|%2]").arg(line.text.mid(span.start, span.length), attrs.trimmed());
        at = span.start + span.length;
    }
    // The text after the last span, or the whole line when it has no spans.
    plain(line.text.size());
    return out;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in "_data" fills the table for the slot
// of the same name, which then runs once per row. The decoder and the seam are created inside the
// test functions, so no style or held line passes from row to row. The profile and the history
// files on disk are shared.
class TestConsoleText : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> _profile;

private Q_SLOTS:
    // Qt Test calls this before the other slots. The profile is a member so that it exists before
    // the first command history is built and lasts as long as the test object.
    void initTestCase() { _profile = std::make_unique<IsolatedProfile>(); }

    // A frame is a line: a break is added when missing, never doubled.
    void frameIsALine_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no break") << "[INFO] Done" << QStringList{"[INFO] Done"};
        // A break at the end closes the line it follows and does not open another, empty one.
        QTest::newRow("ends in \\n") << "Done\n" << QStringList{"Done"};
        QTest::newRow("ends in \\r\\n") << "Done\r\n" << QStringList{"Done"};
        // An empty frame still gives one empty line, the same as a frame holding only a break.
        QTest::newRow("empty frame") << "" << QStringList{""};
        QTest::newRow("only a break") << "\n" << QStringList{""};
        // "\r\n" has to be taken as one break; splitting at "\n" alone would leave "a\r", which
        // the decoder would read as a return to the start of the line.
        QTest::newRow("\\r\\n inside breaks once") << "a\r\nb" << QStringList{"a", "b"};
        QTest::newRow("\\n inside") << "a\nb\n" << QStringList{"a", "b"};
        QTest::newRow("blank line inside") << "a\n\nb" << QStringList{"a", "", "b"};
        // A lone "\r" is not a break here. It is passed on to the decoder, which lets the text
        // after it overwrite the text before it.
        QTest::newRow("lone \\r stays in the line") << "50%\r100%" << QStringList{"50%\r100%"};
    }
    void frameIsALine() {
        QFETCH(QString, frame);
        QFETCH(QStringList, lines);
        QCOMPARE(ansi::splitFrame(frame), lines);
    }

    // SGR sequences become styles; the text keeps no escape.
    void sgr_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        const QString e = QStringLiteral("\x1b");
        QTest::newRow("plain") << "hello"
                               << "[hello]";
        QTest::newRow("16 colours") << e + "[31mred" + e + "[0m ok"
                                    << "[red|fg1][ ok]";
        // The bright codes 90 to 97 are palette entries 8 to 15: 92 - 90 + 8 = 10. For backgrounds
        // the range starts at 100, so 103 gives 11.
        QTest::newRow("bright") << e + "[92mgo"
                                << "[go|fg10]";
        QTest::newRow("background") << e + "[44;97mx"
                                    << "[x|fg15 bg4]";
        QTest::newRow("bright background") << e + "[103mx"
                                           << "[x|bg11]";
        QTest::newRow("256 colours") << e + "[38;5;208mamber"
                                     << "[amber|fg208]";
        QTest::newRow("256 background") << e + "[48;5;22mx"
                                        << "[x|bg22]";
        QTest::newRow("true colour") << e + "[38;2;255;128;0mo"
                                     << "[o|fg#ff8000]";
        // The form with colons has a field for the colour space, empty here, between the 2 and the
        // red value. It must be skipped: counted as red, it would give 000102 in place of 010203.
        QTest::newRow("true colour, colons") << e + "[38:2::1:2:3mo"
                                             << "[o|fg#010203]";
        QTest::newRow("true colour background") << e + "[48;2;0;0;255mb"
                                                << "[b|bg#0000ff]";
        QTest::newRow("bold, then normal") << e + "[1mB" + e + "[22mn"
                                           << "[B|bold][n]";
        QTest::newRow("dim italic underline inverse") << e + "[2;3;4;7mx"
                                                      << "[x|dim italic underline inverse]";
        QTest::newRow("attributes off one by one") << e + "[3;4;7mx" + e + "[23;24;27my"
                                                   << "[x|italic underline inverse][y]";
        // An SGR sequence without parameters counts as code 0, a full reset.
        QTest::newRow("reset by empty SGR") << e + "[31mr" + e + "[mn"
                                            << "[r|fg1][n]";
        // Code 39 resets the foreground alone, so the background set together with it stays on the
        // next text.
        QTest::newRow("default colour") << e + "[31;44mr" + e + "[39mn"
                                        << "[r|fg1 bg4][n|bg4]";
        // The 39 ends the yellow but not the bold, so the rest of the notice is still bold until
        // the final reset.
        QTest::newRow("daemon notice")
            << e + "[33m" + e + "[1m[Node Daemon]:" + e + "[39m Server marked as running" + e +
                   "[0m"
            << "[[Node Daemon]:|fg3 bold][ Server marked as running|bold]";
        // Palette indexes end at 255. An index of 300 leaves the colour as it was and is not cut
        // down to some other entry.
        QTest::newRow("out of range 256 ignored") << e + "[38;5;300mx"
                                                  << "[x]";
        // Codes that are not turned into a style must not open a span either; that would read
        // "[x|]".
        QTest::newRow("unknown codes ignored") << e + "[5;9;53mx"
                                               << "[x]";
    }
    void sgr() {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        ansi::SgrDecoder decoder;
        QCOMPARE(describe(decoder.decode(input)), shown);
    }

    // Everything else is removed, never acted on; nothing of it reaches the text.
    void otherSequencesRemoved_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        const QString e = QStringLiteral("\x1b");
        // Cursor positions do not move or pad the text: "10;5H" in front of the x adds no spaces.
        QTest::newRow("cursor moves") << e + "[2J" + e + "[H" + e + "[10;5Hx" + e + "[K"
                                      << "x";
        QTest::newRow("private modes") << e + "[?25l" + e + "[?1049hx"
                                       << "x";
        // An OSC string runs to a BEL or to ESC and a backslash. Both endings are covered, since
        // missing one would swallow the text that follows.
        QTest::newRow("OSC title, BEL") << e + "]0;my title\x07x"
                                        << "x";
        QTest::newRow("OSC title, ST") << e + "]2;t" + e + "\\x"
                                       << "x";
        // The two OSC strings around the link go, address included, while the text between them
        // stays.
        QTest::newRow("OSC hyperlink") << e + "]8;;http://a\x07link" + e + "]8;;\x07"
                                       << "link";
        QTest::newRow("bell") << "ding\x07!"
                              << "ding!";
        // The space after \x7f ends the hex escape, as "\x7fb" would be read as one longer number.
        // It is also part of the text, hence "a b".
        QTest::newRow("backspace and other C0") << "a\x08\x01\x0b\x0c\x7f b"
                                                << "a b";
        QTest::newRow("tab kept") << "a\tb"
                                  << "a\tb";
        // These sequences have one more character after the bracket. It must go with them, or "B"
        // and "0" would show up in the line.
        QTest::newRow("charset selection") << e + "(Bx" + e + ")0y"
                                           << "xy";
        QTest::newRow("keypad mode") << e + "=x" + e + ">"
                                     << "x";
        QTest::newRow("DCS") << e + "Pq#0;2;0;0;0" + e + "\\x"
                             << "x";
        // U+009B is the single-character form of ESC and "[", and begins the same kind of
        // sequence.
        QTest::newRow("C1 CSI") << QString(QChar(0x9b)) + "2Jx"
                                << "x";
        // A sequence cut off by the end of the line is dropped, and its parameters so far do not
        // become a style: 31 would otherwise show in the decoder's style below.
        QTest::newRow("unfinished CSI at the end") << "x" + e + "[31"
                                                   << "x";
        QTest::newRow("unfinished OSC at the end") << "x" + e + "]0;title"
                                                   << "x";
        QTest::newRow("lone ESC at the end") << "x" + e << "x";
        // The space before the "m" makes this a different control function. Read as SGR it would
        // set bold, and the checks for no spans and a plain style would fail.
        QTest::newRow("SGR with intermediate is not SGR") << e + "[1 mx"
                                                          << "x";
    }
    void otherSequencesRemoved() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        ansi::SgrDecoder decoder;
        const ansi::StyledLine line = decoder.decode(input);
        QCOMPARE(line.text, text);
        // Checks both places a style could leak to: the spans of this line and the state the
        // decoder carries into the next one.
        QVERIFY(line.spans.empty());
        QVERIFY(decoder.style().isPlain());
    }

    // A carriage return inside a line goes back to its start and what follows overwrites it,
    // character by character and colour with character; the line keeps what is left at its end.
    void carriageReturnOverwrites_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        const QString e = QStringLiteral("\x1b");
        QTest::newRow("progress") << "downloading 10%\rdownloading 20%"
                                  << "[downloading 20%]";
        // X and Y replace a and b; nothing was written over c to f, so they stay.
        QTest::newRow("shorter text leaves the rest") << "abcdef\rXY"
                                                      << "[XYcdef]";
        QTest::newRow("many returns") << "10%\r20%\r30%\r40%"
                                      << "[40%]";
        // A return by itself erases nothing; text has to follow it for anything to change.
        QTest::newRow("return at the end") << "done\r"
                                           << "[done]";
        QTest::newRow("return at the start") << "\rabc"
                                             << "[abc]";
        QTest::newRow("returns only") << "\r\r"
                                      << "";
        QTest::newRow("longer text runs on") << "ab\rXYZW"
                                             << "[XYZW]";
        // The reset comes before the return, so X and Y are written plain while c to f keep the
        // red they were written with.
        QTest::newRow("plain over colour") << e + "[31mabcdef" + e + "[0m\rXY"
                                           << "[XY][cdef|fg1]";
        QTest::newRow("colour over plain") << "abcdef\r" + e + "[32mXY"
                                           << "[XY|fg2][cdef]";
        // Before the return, ab is red, cd green and ef plain. X replaces a and is plain, Y and Z
        // replace b and c and are bold, so d is what remains of the green span.
        QTest::newRow("across spans") << e + "[31mab" + e + "[32mcd" + e + "[0mef\rX" + e + "[1mYZ"
                                      << "[X][YZ|bold][d|fg2][ef]";
        // Red is still on when X is written, so X and the remaining "bc" have equal styles and
        // must form one span, not "[X|fg1][bc|fg1]".
        QTest::newRow("same colour joins") << e + "[31mabc\rX"
                                           << "[Xbc|fg1]";
        // Removed sequences take up no position, so the 1 lands on the first character. The
        // literal is split after \x07 because a hex escape has no length limit and would take in
        // the digits of "100%".
        QTest::newRow("other escapes between") << "50%\r" + e + "[2K" + e +
                                                      "]0;t\x07"
                                                      "100%"
                                               << "[100%]";
        // Each emoji is two QChars. X and Y replace one emoji each and leave the b; counting in
        // QChars, they would use up only the first emoji and leave the second.
        QTest::newRow("a surrogate pair is one character")
            << QStringLiteral("\U0001F600\U0001F600b\rXY") << "[XYb]";
        QTest::newRow("a pair over a letter")
            << QStringLiteral("abc\r\U0001F600") << QStringLiteral("[\U0001F600bc]");
    }
    void carriageReturnOverwrites() {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        ansi::SgrDecoder decoder;
        QCOMPARE(describe(decoder.decode(input)), shown);
    }

    // The style carries into the next line, as on a terminal, until reset.
    void styleCarriesAcrossLines() {
        // One decoder is used for all four lines, because the style lives in the decoder and not
        // in the lines it returns.
        ansi::SgrDecoder decoder;
        decoder.decode(QStringLiteral("\x1b[32mgreen starts"));
        QCOMPARE(describe(decoder.decode(QStringLiteral("still"))), QStringLiteral("[still|fg2]"));
        // A line with no text still changes the style: this one holds only the reset.
        decoder.decode(QStringLiteral("\x1b[0m"));
        QCOMPARE(describe(decoder.decode(QStringLiteral("plain"))), QStringLiteral("[plain]"));
    }

    void xtermPalette_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("rgb");
        QTest::newRow("cube black") << 16 << 0x000000u;
        // The colour cube starts at 16 and counts 36 per red, 6 per green and 1 per blue step: 208
        // - 16 = 192 = 5 * 36 + 2 * 6 + 0. Steps 5, 2 and 0 have the levels ff, 87 and 00.
        QTest::newRow("cube 208") << 208 << 0xff8700u;
        QTest::newRow("cube white") << 231 << 0xffffffu;
        // The greys start at 8 and rise by 10: index 255 is 8 + 23 * 10 = 238, which is ee.
        QTest::newRow("first grey") << 232 << 0x080808u;
        QTest::newRow("last grey") << 255 << 0xeeeeeeu;
    }
    void xtermPalette() {
        QFETCH(int, index);
        QFETCH(uint, rgb);
        QCOMPARE(ansi::xtermRgb(index), rgb);
    }

    // What comes after an acceptance: live lines of the round trip (early), the replay (which
    // ends with copies of the early lines and, after a reconnection, starts with lines shown
    // before the drop), then live output. Each line is shown once, in the daemon's order.
    void seam_data() {
        // "shown" is what was on screen before, "stream" is what arrives from then on, early lines
        // first, and "fresh" is what must still be shown.
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("stream");
        QTest::addColumn<QStringList>("fresh");
        // The overlap is an end of the shown lines that is also the start of the replay, here b,
        // c, d; what follows it is new.
        QTest::newRow("replay overlaps the end")
            << QStringList{"a", "b", "c", "d"} << QStringList{"b", "c", "d", "e", "f"}
            << QStringList{"e", "f"};
        QTest::newRow("replay starts with the whole tail")
            << QStringList{"a", "b"} << QStringList{"a", "b", "c"} << QStringList{"c"};
        QTest::newRow("nothing new")
            << QStringList{"a", "b", "c"} << QStringList{"b", "c"} << QStringList{};
        QTest::newRow("no overlap (log cleared by a restart)")
            << QStringList{"a", "b"} << QStringList{"x", "y"} << QStringList{"x", "y"};
        // Overlaps of one, two and three "t" all fit. Taking three leaves 5 - 3 = 2 new lines; a
        // shorter one would show lines twice.
        QTest::newRow("repeated lines: the longest repeat wins")
            << QStringList{"A", "t", "t", "t"} << QStringList{"t", "t", "t", "t", "t"}
            << QStringList{"t", "t"};
        // An overlap has to reach the last shown line. After b the tail goes on with c, but x
        // arrives, so the b that was held as a possible repeat is new after all.
        QTest::newRow("matching start that breaks off")
            << QStringList{"a", "b", "c"} << QStringList{"b", "x", "c"}
            << QStringList{"b", "x", "c"};
        QTest::newRow("nothing shown before")
            << QStringList{} << QStringList{"a", "b"} << QStringList{"a", "b"};
        // Lines 60 to 64 were missed while the socket was down; 65 and 66 came live before the
        // replay did.
        QTest::newRow("early lines after a drop")
            << QStringList{"57", "58", "59"}
            << QStringList{"65", "66", "57", "58", "59", "60", "61",
                           "62", "63", "64", "65", "66", "67"}
            << QStringList{"60", "61", "62", "63", "64", "65", "66", "67"};
        // The first c is early. The replay's a and b match the tail, its c is the early line
        // again, and so c comes out once, followed by d.
        QTest::newRow("early line, replay ends at the tail's end")
            << QStringList{"a", "b"} << QStringList{"c", "a", "b", "c", "d"}
            << QStringList{"c", "d"};
        QTest::newRow("early lines, nothing shown before")
            << QStringList{} << QStringList{"c", "d", "a", "b", "c", "d", "e"}
            << QStringList{"a", "b", "c", "d", "e"};
        QTest::newRow("early lines, the replay is only them")
            << QStringList{} << QStringList{"c", "d", "c", "d", "e"} << QStringList{"c", "d", "e"};
        // The early z is shown where the replay has it, after x and y, not where it arrived.
        QTest::newRow("early lines, no overlap with the tail")
            << QStringList{"a", "b"} << QStringList{"z", "x", "y", "z", "w"}
            << QStringList{"x", "y", "z", "w"};
        // The socket ended before the replay repeated the early line: it is shown late rather
        // than lost.
        QTest::newRow("replay cut off before the early lines")
            << QStringList{"a", "b", "c"} << QStringList{"e", "b", "c", "d"}
            << QStringList{"d", "e"};
    }
    void seam() {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stream);
        QFETCH(QStringList, fresh);
        LogSeam seam;
        // The lines already on screen have to be recorded before the replay begins, since they are
        // what it is matched against.
        for (const QString& line : shown)
            seam.shown(line);
        seam.beginReplay();
        QStringList out;
        // A call may return no lines, while the seam is holding them, or several at once.
        // Collecting them makes the test depend on the order and not on the moment of release.
        for (const QString& line : stream)
            out += seam.take(line);
        // Releases what is still held when the stream ends, with the repeats left out.
        out += seam.finish();
        QCOMPARE(out, fresh);
        // After the seam, lines pass as they come.
        QVERIFY(seam.passesStraight());
        QCOMPARE(seam.take(QStringLiteral("live")), QStringList{"live"});
    }

    // Without early lines and without overlap, the seam holds no more than a replay's worth:
    // the next line shows that the replay cannot be waited for, and everything goes out in order.
    void seamStopsHoldingAfterAReplaysWorth() {
        LogSeam seam;
        seam.shown(QStringLiteral("old"));
        seam.beginReplay();
        QStringList in, out;
        // Runs one line past the limit. The numbers all differ and none equals "old", so no
        // overlap can settle the matter earlier.
        for (int i = 0; i <= LogSeam::kReplayLines; ++i) {
            in.append(QString::number(i));
            out += seam.take(in.last());
            // The seam still holds after line number kReplayLines and lets go with the one after
            // it.
            QCOMPARE(seam.holding(), i < LogSeam::kReplayLines);
        }
        QCOMPARE(out, in);
    }

    // The seam keeps only the newest lines, so memory stays bounded.
    void seamKeepsABoundedTail() {
        // With room for three lines, the tail is 3, 4, 5 once all five have been shown.
        LogSeam seam(3);
        for (const char* line : {"1", "2", "3", "4", "5"})
            seam.shown(QString::fromLatin1(line));
        seam.beginReplay();
        QStringList out = seam.take(QStringLiteral("2")); // fell out of the tail: new
        out += seam.finish();
        QCOMPARE(out, QStringList{"2"});
    }

    // Up goes to older commands, down back to the line being typed; kept between runs, at most
    // 100, per panel and server.
    void history() {
        {
            // The inner scope ends this history before the next one is built, so "again" can know
            // the commands only from what was stored.
            CommandHistory h(QStringLiteral("panel.example"), QStringLiteral("abc123"));
            h.add(QStringLiteral("list"));
            h.add(QStringLiteral("say hi"));
            h.add(QStringLiteral("say hi")); // a repeat of the newest is kept once
            // The argument is the text in the input line. The first step up keeps "dra" as the
            // draft; the later steps pass other text, which must not replace it.
            QCOMPARE(h.older(QStringLiteral("dra")), QStringLiteral("say hi"));
            QCOMPARE(h.older(QStringLiteral("ignored")), QStringLiteral("list"));
            QCOMPARE(h.older(QStringLiteral("ignored")), QStringLiteral("list")); // oldest: stays
            QCOMPARE(h.newer(QStringLiteral("list")), QStringLiteral("say hi"));
            QCOMPARE(h.newer(QStringLiteral("say hi")), QStringLiteral("dra")); // the draft back
            // Already back at the draft, so another step down changes nothing.
            QCOMPARE(h.newer(QStringLiteral("dra")), QStringLiteral("dra"));
        }
        CommandHistory again(QStringLiteral("panel.example"), QStringLiteral("abc123"));
        // Entries are in order from oldest to newest, and the repeated "say hi" was stored once.
        QCOMPARE(again.entries(), QStringList({"list", "say hi"}));
        // Panel and server together select the history: changing either of them gives an empty
        // one.
        CommandHistory other(QStringLiteral("panel.example"), QStringLiteral("other"));
        QVERIFY(other.entries().isEmpty());
        CommandHistory otherPanel(QStringLiteral("elsewhere.example"), QStringLiteral("abc123"));
        QVERIFY(otherPanel.entries().isEmpty());

        for (int i = 0; i < 130; ++i)
            again.add(QStringLiteral("cmd %1").arg(i));
        // "again" is still alive here, so its commands must have been written as they were added
        // and not on destruction.
        CommandHistory reread(QStringLiteral("panel.example"), QStringLiteral("abc123"));
        QCOMPARE(reread.entries().size(), CommandHistory::kMax);
        // 2 + 130 = 132 commands were added and 100 are kept. The 32 oldest, "list", "say hi" and
        // "cmd 0" to "cmd 29", are gone.
        QCOMPARE(reread.entries().front(), QStringLiteral("cmd 30"));
        QCOMPARE(reread.entries().back(), QStringLiteral("cmd 129"));
        // A name from the panel cannot lead the file elsewhere.
        CommandHistory odd(QStringLiteral("panel.example"), QStringLiteral("../../x"));
        QVERIFY(!odd.filePath().contains(QStringLiteral("../")));
    }

    // A history file as other programs may leave it: what is read holds no line break (a "\r"
    // would go out with the command), keeps the newest, and is written back as it was read.
    void historyFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("saved") << QByteArray("list\nsay hi\n") << QStringList{"list", "say hi"};
        QTest::newRow("no final break") << QByteArray("list\nstop") << QStringList{"list", "stop"};
        QTest::newRow("crlf, from an editor") << QByteArray("list\r\nsay hi\r\n\r\nstop\r\n")
                                              << QStringList{"list", "say hi", "stop"};
        // The "\r" turns into a space and does not split the entry, so the command stays one line.
        QTest::newRow("lone cr inside") << QByteArray("say a\rb\n") << QStringList{"say a b"};
        QTest::newRow("blank lines") << QByteArray("\n\nlist\n\n\r\n") << QStringList{"list"};
        // The byte ff cannot occur in UTF-8. It is read as the replacement character and the rest
        // of the command is kept.
        QTest::newRow("not utf-8")
            << QByteArray("say \xff\n") << QStringList{QStringLiteral("say \uFFFD")};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QByteArray many;
        QStringList newest;
        for (int i = 0; i < 150; ++i) {
            many += "cmd " + QByteArray::number(i) + "\n";
            // Of 150 commands the last 100 are expected, "cmd 50" to "cmd 149".
            if (i >= 150 - CommandHistory::kMax)
                newest << QStringLiteral("cmd %1").arg(i);
        }
        QTest::newRow("over the limit") << many << newest;
    }
    void historyFile() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, entries);
        // Built just to learn the path of the file. The history under test is a second object,
        // created once the file has its contents.
        const CommandHistory probe(QStringLiteral("panel.example"), QStringLiteral("file"));
        // QFile does not create missing folders, so the folder has to exist before the file is
        // opened.
        QVERIFY(QDir().mkpath(QFileInfo(probe.filePath()).path()));
        {
            // Truncating removes what the previous row left in the same file. The scope closes the
            // file, which flushes it, before the history reads it.
            QFile f(probe.filePath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(file);
        }
        const CommandHistory h(QStringLiteral("panel.example"), QStringLiteral("file"));
        QCOMPARE(h.entries(), entries);
        // Writing the entries out and reading them back must give the same list, the empty list
        // included.
        QCOMPARE(CommandHistory::parse(CommandHistory::serialise(entries)), entries);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestConsoleText)
#include "tst_console_text.moc"
