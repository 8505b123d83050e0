#pragma once

// Text rules that need no widgets: what counts as white space, and how figures are written.

#include <QString>
#include <QStringView>

// The white space that every trim of the program removes: the ASCII controls U+0009..U+000D, the
// space, and the Unicode spaces (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000, U+FEFF). Wider than QChar::isSpace, which misses U+FEFF and counts others.
bool isWhite(char16_t c);
QString trimWhite(QStringView text);

// A whole number, halves away from zero ("12.5" gives "13"); never "-0"; "0" for NaN and the
// infinities.
QString wholeNumberText(double value);

// A name that came from outside (the panel, a file listing) made safe to draw as one line inside
// other text: control characters (C0, DEL, C1, line and paragraph separators) and the explicit
// bidirectional controls (embeddings, overrides, isolates, marks) are shown as visible escapes
// ("\n", "\x1B", "\u202E") instead of acting, so "\u202Etxt.exe" can never read as
// "exe.txt" and a line break cannot start a second line. A name with right-to-left letters is
// wrapped in a first-strong isolate, so it never reorders the text around it. Unpaired surrogates
// show as U+FFFD. Anything else passes unchanged.
QString outsideLine(QStringView text);

// Outside text as the screen may show it: the only way in is outsideLine, so a control that
// takes an OutsideText cannot be handed a raw name. The program's own words go around it with
// in(): "Delete backup %1?" keeps its words and escapes only the name.
class OutsideText {
public:
    OutsideText() = default;
    explicit OutsideText(QStringView raw) : _shown(outsideLine(raw)) {}

    // The escaped line, ready for a label, a tooltip or an accessible name.
    const QString& shown() const { return _shown; }
    bool isEmpty() const { return _shown.isEmpty(); }
    // `words` with its lowest-numbered place marker ("%1") replaced by this text.
    QString in(const QString& words) const { return words.arg(_shown); }

    friend bool operator==(const OutsideText&, const OutsideText&) = default;

private:
    QString _shown;
};

// Shorthand at the places that show a record's field: outside(server.name()).
inline OutsideText outside(QStringView raw) {
    return OutsideText(raw);
}
