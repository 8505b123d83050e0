/*
 * Turns console text into plain text with styled spans, acting on style sequences and dropping
 * other controls. decode walks a line once, sending ordinary stretches to the text and the
 * parameters of style sequences to applySgr, which changes the current style. That style belongs
 * to the decoder and lasts from one call to the next, so lines have to be decoded in the order
 * they came. A carriage return after some text moves the rest of the line into Cells, where later
 * characters overwrite earlier ones.
 */
#include "ansi_text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ansi {

QStringList splitFrame(QStringView frame) {
    QStringList lines;
    // Each line is copied, so the list stays valid after the text behind the frame is gone.
    forEachLine(frame, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}

namespace {

constexpr char16_t kEsc = 0x1B;
constexpr char16_t kBel = 0x07;

// Control strings (OSC, DCS, SOS, PM, APC) end with BEL or ST (ESC \, or the C1 ST).
qsizetype skipControlString(QStringView s, qsizetype i) {
    // Gives the index after the terminator. When there is none, the rest of the text is swallowed
    // and its size comes back.
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (c == kBel || c == 0x9C)
            return i + 1;
        if (c == kEsc)
            return i + 1 < s.size() && s[i + 1] == u'\\' ? i + 2 : i + 1;
        ++i;
    }
    return i;
}

bool isParameterByte(char16_t c) {
    return c >= 0x30 && c <= 0x3F;
}
bool isIntermediateByte(char16_t c) {
    return c >= 0x20 && c <= 0x2F;
}
bool isFinalByte(char16_t c) {
    return c >= 0x40 && c <= 0x7E;
}

int number(QStringView digits) {
    int n = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        // The cap keeps a long run of digits from overflowing int; a capped number is still far
        // too large to pass as a colour or a known code.
        n = std::min(n * 10 + (c.unicode() - u'0'), 100000);
    }
    return n; // empty reads as 0
}

// A parameter with its colon-separated sub-parameters.
struct Group {
    std::array<int, 6> values{};
    int count = 0;
};

std::vector<Group> groups(QStringView params) {
    std::vector<Group> out;
    Group g;
    qsizetype start = 0;
    const auto push = [&](qsizetype end) {
        // Values past the sixth are counted but not stored, which keeps the write inside the
        // array. The count is cut back to six before the group is kept.
        if (g.count < int(g.values.size()))
            g.values[size_t(g.count)] = number(params.mid(start, end - start));
        ++g.count;
        start = end + 1;
    };
    // Goes one step past the end so that the last parameter is closed like the others. Empty
    // params thus give one group holding 0, and ESC [ m resets the style. "1;38:5:196" gives two
    // groups: 1, then 38, 5, 196.
    for (qsizetype i = 0; i <= params.size(); ++i) {
        const bool end = i == params.size();
        if (end || params[i] == u';') {
            push(i);
            g.count = std::min(g.count, int(g.values.size()));
            out.push_back(g);
            g = Group{};
        } else if (params[i] == u':') {
            push(i);
        }
    }
    return out;
}

bool byte(int v) {
    return v >= 0 && v <= 255;
}

} // namespace

void SgrDecoder::applySgr(QStringView params) {
    const std::vector<Group> gs = groups(params);
    for (size_t k = 0; k < gs.size(); ++k) {
        const Group& g = gs[k];
        const int p = g.values[0];
        // number gives -1 for a parameter holding something other than digits; it changes nothing.
        if (p < 0)
            continue;
        if (p == 38 || p == 48) {
            Colour colour;
            bool ok = false;
            // In the colon form the whole colour is in this one group, so k stays where it is.
            if (g.count > 1) { // 38:5:n, 38:2:r:g:b or 38:2:<space>:r:g:b
                const int mode = g.values[1];
                if (mode == 5 && g.count >= 3 && byte(g.values[2])) {
                    colour = Colour::indexed(g.values[2]);
                    ok = true;
                } else if (mode == 2 && g.count >= 5) {
                    // Six values mean that a colour space stands before red: 38:2::10:20:30 has
                    // its colours at 3 to 5, 38:2:10:20:30 at 2 to 4.
                    const int first = g.count >= 6 ? 3 : 2;
                    const int r = g.values[size_t(first)], gr = g.values[size_t(first + 1)],
                              b = g.values[size_t(first + 2)];
                    if (byte(r) && byte(gr) && byte(b)) {
                        colour = Colour::fromRgb(r, gr, b);
                        ok = true;
                    }
                }
            } else if (k + 1 < gs.size()) { // 38;5;n or 38;2;r;g;b
                const int mode = gs[k + 1].values[0];
                if (mode == 5 && k + 2 < gs.size()) {
                    if (byte(gs[k + 2].values[0])) {
                        colour = Colour::indexed(gs[k + 2].values[0]);
                        ok = true;
                    }
                    // The parameters are used up even when the number is out of range, or they
                    // would be read as styles of their own. In 38;5;300;1 the colour is ignored
                    // and the 1 still sets bold.
                    k += 2;
                } else if (mode == 2 && k + 4 < gs.size()) {
                    const int r = gs[k + 2].values[0], gr = gs[k + 3].values[0],
                              b = gs[k + 4].values[0];
                    if (byte(r) && byte(gr) && byte(b)) {
                        colour = Colour::fromRgb(r, gr, b);
                        ok = true;
                    }
                    k += 4;
                } else {
                    k = gs.size(); // malformed: the rest cannot be read reliably
                }
            }
            // A colour that failed its checks leaves the one set before in place.
            if (ok)
                (p == 38 ? _style.fg : _style.bg) = colour;
            continue;
        }
        switch (p) {
        case 0:
            _style = {};
            break;
        case 1:
            _style.bold = true;
            break;
        case 2:
            _style.dim = true;
            break;
        case 3:
            _style.italic = true;
            break;
        case 4:
            _style.underline = g.count < 2 || g.values[1] != 0; // 4:0 is "no underline"
            break;
        case 7:
            _style.inverse = true;
            break;
        case 21:
            _style.underline = true;
            break;
        case 22:
            // One code ends both, so bold cannot be switched off here while dim stays.
            _style.bold = _style.dim = false;
            break;
        case 23:
            _style.italic = false;
            break;
        case 24:
            _style.underline = false;
            break;
        case 27:
            _style.inverse = false;
            break;
        case 39:
            _style.fg = {};
            break;
        case 49:
            _style.bg = {};
            break;
        default:
            // The 90s and 100s are the bright half of the sixteen colours: 31 is index 1, and 91
            // is index 9.
            if (p >= 30 && p <= 37)
                _style.fg = Colour::indexed(p - 30);
            else if (p >= 40 && p <= 47)
                _style.bg = Colour::indexed(p - 40);
            else if (p >= 90 && p <= 97)
                _style.fg = Colour::indexed(p - 90 + 8);
            else if (p >= 100 && p <= 107)
                _style.bg = Colour::indexed(p - 100 + 8);
            break; // blink, conceal, strike-through, fonts: not shown
        }
    }
}

namespace {

// A line that a carriage return sends the writing back into: one cell per character, as a
// terminal keeps it, so that overwriting costs the same wherever it lands and however many
// styles the line has. A surrogate pair is one character; a lone surrogate is one of its own.
class Cells {
public:
    // Needs the spans in order and without overlap, as decode makes them, since it goes through
    // them once. Index 0 is the plain style, used where no span covers a character.
    explicit Cells(const StyledLine& line) {
        _chars.reserve(size_t(line.text.size()));
        _styles.push_back(Style{});
        auto span = line.spans.begin();
        for (qsizetype at = 0; at < line.text.size();) {
            while (span != line.spans.end() && span->start + span->length <= at)
                ++span;
            quint32 style = 0;
            if (span != line.spans.end() && span->start <= at) {
                if (_styles.back() != span->style)
                    _styles.push_back(span->style);
                style = quint32(_styles.size() - 1);
            }
            _chars.push_back({readChar(line.text, at), style});
        }
    }

    void home() { _cursor = 0; }

    void write(QStringView run, const Style& style) {
        // Entries are only added, because cells already written refer to them by index.
        if (_styles.back() != style)
            _styles.push_back(style);
        const auto index = quint32(_styles.size() - 1);
        for (qsizetype at = 0; at < run.size();) {
            const Cell cell{readChar(run, at), index};
            // Overwrites inside the line and appends at its end; cells past the last one written
            // stay. "100%", a return and "50%" leave "50%%".
            if (_cursor < _chars.size())
                _chars[_cursor] = cell;
            else
                _chars.push_back(cell);
            ++_cursor;
        }
    }

    StyledLine line() const {
        StyledLine out;
        out.text.reserve(qsizetype(_chars.size()));
        for (const Cell& cell : _chars) {
            const Style& style = _styles[cell.style];
            const qsizetype at = out.text.size();
            if (QChar::requiresSurrogates(cell.code)) {
                out.text += QChar(QChar::highSurrogate(cell.code));
                out.text += QChar(QChar::lowSurrogate(cell.code));
            } else {
                out.text += QChar(char16_t(cell.code));
            }
            if (style.isPlain())
                continue;
            // Spans count UTF-16 units, so a character stored as a surrogate pair fills one cell
            // but widens its span by two.
            const qsizetype width = out.text.size() - at;
            // Styles are compared by value, since the same style may sit in the table under two
            // indexes.
            if (!out.spans.empty() && out.spans.back().start + out.spans.back().length == at &&
                out.spans.back().style == style)
                out.spans.back().length += width;
            else
                out.spans.push_back(Span{at, width, style});
        }
        return out;
    }

private:
    struct Cell {
        char32_t code = 0; // a lone surrogate keeps its own value
        quint32 style = 0;
    };

    static char32_t readChar(QStringView s, qsizetype& at) {
        const QChar c = s[at++];
        if (c.isHighSurrogate() && at < s.size() && s[at].isLowSurrogate())
            return QChar::surrogateToUcs4(c, s[at++]);
        return c.unicode();
    }

    std::vector<Cell> _chars;
    std::vector<Style> _styles; // by index; each write adds its style unless it is the last one
    size_t _cursor = 0;
};

} // namespace

StyledLine SgrDecoder::decode(QStringView s) {
    StyledLine out;
    out.text.reserve(s.size());
    std::optional<Cells> cells; // once a carriage return has taken the writing back
    const auto addText = [&](QStringView run) {
        if (run.isEmpty())
            return;
        // From here on out is left alone, and the result is built from the cells at the end.
        if (cells) {
            cells->write(run, _style);
            return;
        }
        const qsizetype at = out.text.size();
        out.text += run;
        if (_style.isPlain())
            return;
        if (!out.spans.empty()) {
            // Runs that touch and share a style, as on both sides of a dropped control character,
            // become one span.
            Span& last = out.spans.back();
            if (last.style == _style && last.start + last.length == at) {
                last.length += run.size();
                return;
            }
        }
        out.spans.push_back(Span{at, run.size(), _style});
    };

    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        // Tab is the one control character kept as text. DEL and the C1 range count as controls
        // too.
        const bool control = (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F);
        if (!control) {
            ++i;
            continue;
        }
        addText(s.mid(runStart, i - runStart));
        qsizetype next = i + 1;
        // A return before any text has nothing to overwrite, so it is dropped and the line needs
        // no cells.
        if (c == u'\r' && (cells || !out.text.isEmpty())) {
            if (!cells)
                cells.emplace(out);
            cells->home();
        }
        // CSI: ESC [ or the C1 CSI. Its parameters, intermediates and final byte go together.
        const bool csi = c == 0x9B || (c == kEsc && next < s.size() && s[next] == u'[');
        if (csi) {
            if (c == kEsc)
                ++next;
            const qsizetype params = next;
            while (next < s.size() && isParameterByte(s[next].unicode()))
                ++next;
            const qsizetype paramsEnd = next;
            while (next < s.size() && isIntermediateByte(s[next].unicode()))
                ++next;
            if (next < s.size() && isFinalByte(s[next].unicode())) {
                // Intermediate bytes would make this another sequence that happens to end in m, so
                // there must be none. Other final bytes, such as K, are consumed without effect.
                if (s[next] == u'm' && paramsEnd == next)
                    applySgr(s.mid(params, paramsEnd - params));
                ++next;
            }
            // An unfinished sequence swallows what it has read, and nothing else.
        } else if (c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) {
            next = skipControlString(s, next); // C1 OSC, DCS, SOS, PM, APC
        } else if (c == kEsc && next < s.size()) {
            const char16_t e = s[next].unicode();
            if (e == u']' || e == u'P' || e == u'X' || e == u'^' || e == u'_') {
                next = skipControlString(s, next + 1);
            } else {
                // Other escapes go as a unit: in ESC ( B the bracket is an intermediate byte and B
                // the final one.
                while (next < s.size() && isIntermediateByte(s[next].unicode()))
                    ++next;
                if (next < s.size() && s[next].unicode() >= 0x30 && s[next].unicode() <= 0x7E)
                    ++next;
            }
        }
        i = next;
        runStart = next;
    }
    // The last run has no control character after it to send it on, so it is added here.
    addText(s.mid(runStart, i - runStart));
    return cells ? cells->line() : out;
}

quint32 xtermRgb(int index) {
    static constexpr std::array<quint32, 16> named = {
        0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
        0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    index = std::clamp(index, 0, 255);
    if (index < 16)
        return named[size_t(index)];
    if (index >= 232) {
        // The greys climb in steps of 10, from 8 at index 232 to 238 at index 255.
        const quint32 v = quint32(8 + (index - 232) * 10);
        return (v << 16) | (v << 8) | v;
    }
    // The rest is a cube of six levels a side, with red as the highest digit. For 196, n is 180,
    // which gives 5, 0 and 0, and so 0xff0000; level 1 is 95 and level 5 is 255.
    const int n = index - 16;
    const auto level = [](int v) { return quint32(v == 0 ? 0 : 55 + v * 40); };
    return (level(n / 36) << 16) | (level(n / 6 % 6) << 8) | level(n % 6);
}

} // namespace ansi
