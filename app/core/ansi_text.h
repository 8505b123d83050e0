#pragma once

// Console output as a terminal shows it: one line per frame, ANSI SGR colours and attributes
// read into spans, a bare carriage return going back to the start of the line, every other escape
// or control sequence removed without being acted on. Pure code, no Qt beyond strings, so that it
// can be fuzzed.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <vector>

namespace ansi {

struct Colour {
    enum class Kind : quint8 { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    quint8 index = 0; // Indexed: 0-15 the named colours, 16-255 the xterm cube and greys
    quint32 rgb = 0;  // Rgb: 0xRRGGBB

    static Colour indexed(int i) { return {Kind::Indexed, quint8(i), 0}; }
    static Colour fromRgb(int r, int g, int b) {
        return {Kind::Rgb, 0, (quint32(r) << 16) | (quint32(g) << 8) | quint32(b)};
    }
    bool isDefault() const { return kind == Kind::Default; }
    friend bool operator==(const Colour&, const Colour&) = default;
};

struct Style {
    Colour fg, bg;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool inverse = false;

    bool isPlain() const { return *this == Style{}; }
    friend bool operator==(const Style&, const Style&) = default;
};

// A stretch of a line's text in one style. Plain stretches have no span.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
    Style style;
};

struct StyledLine {
    QString text;            // what is shown and copied: no escapes, no control characters
    std::vector<Span> spans; // in order, not overlapping, within text, never plain
};

// One output frame is one line: a frame without a trailing line break gets one, a frame that
// ends in one gets no second. Inside a frame "\n" and "\r\n" each break once; an empty frame is
// one empty line.
QStringList splitFrame(QStringView frame);
// The same cut without copies: `line` is called with each line of the frame, in order.
template <typename F> void forEachLine(QStringView frame, F&& line) {
    qsizetype start = 0;
    bool any = false;
    for (qsizetype at = frame.indexOf(u'\n'); at >= 0; at = frame.indexOf(u'\n', start)) {
        line(frame.sliced(start, (at > start && frame[at - 1] == u'\r' ? at - 1 : at) - start));
        start = at + 1;
        any = true;
    }
    // The text after the last break is a line of its own, unless the frame ended in the break.
    if (start < frame.size() || !any)
        line(frame.sliced(start));
}

// Reads lines of terminal output. The style carries from one line to the next, as on a
// terminal; reset() forgets it. A carriage return inside a line (progress output) takes the
// writing back to its start: what follows overwrites it character by character, colours with
// it, and the line keeps only what a terminal would show at its end.
class SgrDecoder {
public:
    StyledLine decode(QStringView line);
    const Style& style() const { return _style; }
    void reset() { _style = {}; }

private:
    void applySgr(QStringView params);
    Style _style;
};

// The xterm value of a 256-colour index (16-255: the 6x6x6 cube and the greys; 0-15 the xterm
// defaults, which screens replace with their own palette).
quint32 xtermRgb(int index);

} // namespace ansi
