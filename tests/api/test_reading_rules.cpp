// The reading rules every record is read with: text form, integers, reals, flags, white space.

#include "core/json_read.h"
#include "core/text.h"

#include <QTest>

#include <limits>
#include <string>

namespace {

// Throws on text that is not valid JSON, so a mistyped table row shows up as an error and not as a
// missing value.
Json parse(const QByteArray& text) {
    return Json::parse(text.toStdString());
}

// {"k": value}, or {} when the value text is empty (the key is missing).
Json holder(const QByteArray& value) {
    // The bytes 5 give {"k":5} and the bytes null give {"k":null}. An empty JSON text is written
    // as two quote characters, so it is not taken for a missing key.
    return value.isEmpty() ? Json::object() : parse("{\"k\":" + value + "}");
}

// The ends of the signed 64-bit range, 9223372036854775807 and -9223372036854775808, expected by
// the boundary rows of integerRule.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

} // namespace

// Checks the small functions that turn panel JSON and outside text into values fit to use or show.
// Most tests are a table and a short method that makes one call per row; the JSON field rules go
// through holder, so that a missing key, a null and a value can be told apart. The rows matter
// most where a value is refused: they fix which default comes back in place of an error or a
// half-read number.
class TestReadingRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trimWhite_data();
    void trimWhite();
    void outsideLine_data();
    void outsideLine();
    void outsideTextIn_data();
    void outsideTextIn();
    void lastPage_data();
    void lastPage();
    void textForm_data();
    void textForm();
    void textFormOfDeepList();
    void integerRule_data();
    void integerRule();
    void realRule_data();
    void realRule();
    void flagRules_data();
    void flagRules();
};

void TestReadingRules::trimWhite_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    // All six ASCII white characters are trimmed at the ends, while the space between x and y
    // stays.
    QTest::newRow("ascii") << QStringLiteral(" \t\n\v\f\rx y\r\n ") << QStringLiteral("x y");
    QTest::newRow("only white") << QStringLiteral(" \u3000\uFEFF ") << QString();
    // Every non-ASCII member of the set, on both ends.
    const QString unicode = QStringLiteral(
        "\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
        "\u2028\u2029\u202F\u205F\u3000\uFEFF");
    QTest::newRow("unicode set") << unicode + QStringLiteral("a") + unicode << QStringLiteral("a");
    // Look-alikes that are not white space stay.
    QTest::newRow("zero width space")
        << QStringLiteral("\u200Ba\u200B") << QStringLiteral("\u200Ba\u200B");
    QTest::newRow("unit separator")
        << QStringLiteral("\u001Fa\u001C") << QStringLiteral("\u001Fa\u001C");
    QTest::newRow("mongolian vowel separator")
        << QStringLiteral("\u180Ea") << QStringLiteral("\u180Ea");
    QTest::newRow("inner white kept")
        << QStringLiteral("\u00A0a \u3000b\u00A0") << QStringLiteral("a \u3000b");
}

void TestReadingRules::trimWhite() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the plain name finds this test method, which
    // takes no arguments.
    QCOMPARE(::trimWhite(input), expected);
}

// What the panel names things with is drawn inside other text: it must stay one line and must not
// reorder itself or its surroundings.
void TestReadingRules::outsideLine_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Survival 1.20") << QStringLiteral("Survival 1.20");
    QTest::newRow("empty") << QString() << QString();
    // The expected text is a raw string, so \n there is a backslash and a letter: the break is
    // shown as two visible characters.
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\td")
                                 << QStringLiteral(R"(a\nb\r\nc\td)");
    // Controls without a short escape are written as \x and two upper-case hex digits, so ESC
    // becomes \x1B and the terminal colour code after it is harmless plain text.
    QTest::newRow("escape and bell")
        << QStringLiteral("\u001B[31mred\u0007") << QStringLiteral(R"(\x1B[31mred\x07)");
    QTest::newRow("nul, del and c1") << QString(QChar(0)) + QStringLiteral("\u007F\u0085\u009B")
                                     << QStringLiteral(R"(\x00\x7F\x85\x9B)");
    QTest::newRow("line separators")
        << QStringLiteral("a\u2028b\u2029") << QStringLiteral(R"(a\u2028b\u2029)");
    // Left raw, U+202E would draw the end of the name backwards, and the .exe file would seem to
    // end in .txt.
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice\u202Etxt.exe") << QStringLiteral(R"(invoice\u202Etxt.exe)");
    // Isolates in a name are escaped too, so a name cannot close the fence that is put around
    // right-to-left text.
    QTest::newRow("isolates and marks") << QStringLiteral("\u2066a\u2069\u200Fb\u061C")
                                        << QStringLiteral(R"(\u2066a\u2069\u200Fb\u061C)");
    // Letters of other scripts and characters outside the basic plane are names, not controls.
    QTest::newRow("emoji") << QStringLiteral("Lobby \U0001F3AE")
                           << QStringLiteral("Lobby \U0001F3AE");
    // Right-to-left letters are fenced off, so "Delete NAME?" keeps its order around them.
    QTest::newRow("hebrew") << QStringLiteral("שרת 1") << QStringLiteral("\u2068שרת 1\u2069");
    // Both treatments apply at once: the override is escaped inside, and the Arabic letters still
    // bring the U+2068 and U+2069 fence around the whole name.
    QTest::newRow("arabic with an override")
        << QStringLiteral("خادم\u202Eexe") << QStringLiteral("\u2068خادم\\u202Eexe\u2069");
    QTest::newRow("lone surrogates")
        << QString(QChar(0xD800)) + QStringLiteral("x") + QString(QChar(0xDC00))
        << QStringLiteral("\uFFFDx\uFFFD");
}

void TestReadingRules::outsideLine() {
    QFETCH(QString, input);
    QFETCH(QString, shown);
    // Qualified with :: for the same reason as trimWhite: the test method hides the function.
    QCOMPARE(::outsideLine(input), shown);
}

// The program's words around an outside name: only the name is escaped, and place markers or
// escapes inside the name are the name's own text, never filled in or read again.
void TestReadingRules::outsideTextIn_data() {
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("question") << QStringLiteral("Delete backup %1?") << QStringLiteral("a\nb")
                              << QStringLiteral(R"(Delete backup a\nb?)");
    // The break in the program's own words is kept, while the override in the name is escaped.
    QTest::newRow("words keep their break")
        << QStringLiteral("Saved:\n%1") << QStringLiteral("x\u202Ey")
        << QStringLiteral("Saved:\nx\\u202Ey");
    // The name is put in once and not scanned again; a second pass over the result would fill in
    // the %1 that belongs to the name.
    QTest::newRow("markers in the name")
        << QStringLiteral("%1 went offline") << QStringLiteral("50%2 %1")
        << QStringLiteral("50%2 %1 went offline");
    // The fence goes around the name alone, so the question mark after it keeps its place.
    QTest::newRow("right to left") << QStringLiteral("Delete %1?") << QStringLiteral("שרת")
                                   << QStringLiteral("Delete \u2068שרת\u2069?");
}

void TestReadingRules::outsideTextIn() {
    QFETCH(QString, words);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(outside(name).in(words), shown);
}

// How far a paged list is read: too far asks for pages that do not exist, too short drops rows.
void TestReadingRules::lastPage_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected"); // read on page 2
    // Pastes total into the body as raw JSON, so the caller decides its type: 5 is an integer and
    // "9" with its quotes is a text.
    const auto meta = [](const QByteArray& total) {
        return R"({"data":[],"meta":{"pagination":{"total_pages":)" + total + "}}}";
    };
    QTest::newRow("says 5") << meta("5") << 5;
    // With no usable total the page just read, 2, counts as the last one, so no further page is
    // asked for.
    QTest::newRow("no meta") << QByteArray(R"({"data":[]})") << 2;
    QTest::newRow("meta is a list") << QByteArray(R"({"meta":[1]})") << 2;
    QTest::newRow("pagination null") << QByteArray(R"({"meta":{"pagination":null}})") << 2;
    // A total must be a JSON integer: a text is not converted here, unlike in json_read::integer,
    // and the real 3.0 below is refused as well.
    QTest::newRow("total as text") << meta(R"("9")") << 2;
    QTest::newRow("total real") << meta("3.0") << 2;
    // An integer below one is raised to 1, even though the page being read is 2; it does not fall
    // back to that page.
    QTest::newRow("zero") << meta("0") << 1;
    QTest::newRow("negative") << meta("-4") << 1;
    // The largest unsigned 64-bit number would not fit an int; it is cut to the ceiling of 100000
    // pages.
    QTest::newRow("huge") << meta("18446744073709551615") << 100000;
    QTest::newRow("body not an object") << QByteArray("[]") << 2;
}

void TestReadingRules::lastPage() {
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    // The 2 is the page that the body is said to come from, and the answer when the body gives no
    // total.
    QCOMPARE(json_read::lastPage(parse(body), 2), expected);
}

void TestReadingRules::textForm_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QByteArray(R"("abc")") << QStringLiteral("abc");
    QTest::newRow("utf-8 text") << QByteArray(R"("gr\u00fc\u00dfe \ud83d\ude00")")
                                << QStringLiteral("grüße \U0001F600");
    QTest::newRow("empty text") << QByteArray(R"("")") << QString();
    QTest::newRow("integer") << QByteArray("2048") << QStringLiteral("2048");
    QTest::newRow("negative integer") << QByteArray("-17") << QStringLiteral("-17");
    // Above the signed range, so the number must be written from its unsigned form or it would
    // come out negative.
    QTest::newRow("largest unsigned")
        << QByteArray("18446744073709551615") << QStringLiteral("18446744073709551615");
    // The parser keeps 5.0 as a real, and its text keeps the fraction, so it stays distinct from
    // the integer 5.
    QTest::newRow("real with zero fraction") << QByteArray("5.0") << QStringLiteral("5.0");
    QTest::newRow("real 1024.0") << QByteArray("1024.0") << QStringLiteral("1024.0");
    QTest::newRow("real") << QByteArray("2.5") << QStringLiteral("2.5");
    QTest::newRow("shortest round trip") << QByteArray("0.1") << QStringLiteral("0.1");
    QTest::newRow("negative real") << QByteArray("-0.0") << QStringLiteral("-0.0");
    // The exponent is written with a sign and at least two digits, whatever the input had: 1e100
    // becomes 1e+100 and 1.5e-7 becomes 1.5e-07.
    QTest::newRow("exponent") << QByteArray("1e100") << QStringLiteral("1e+100");
    QTest::newRow("small exponent") << QByteArray("1.5e-7") << QStringLiteral("1.5e-07");
    // An exponent makes the number a real for the parser, even when its value is whole, hence the
    // .0.
    QTest::newRow("integer as exponent") << QByteArray("2E3") << QStringLiteral("2000.0");
    QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
    QTest::newRow("false") << QByteArray("false") << QStringLiteral("false");
    // Lists and objects are written compactly, so the space after the comma is gone.
    QTest::newRow("list") << QByteArray(R"([1, "a"])") << QStringLiteral(R"([1,"a"])");
    // b stays ahead of a: the keys are not sorted.
    QTest::newRow("object keeps order")
        << QByteArray(R"({"b": 1, "a": 2})") << QStringLiteral(R"({"b":1,"a":2})");
}

void TestReadingRules::textForm() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(json_read::textForm(parse(json)), expected);
    // A text field shows the same form.
    QCOMPARE(json_read::text(holder(json), "k", QStringLiteral("default")), expected);
}

void TestReadingRules::textFormOfDeepList() {
    // A hostile answer must not exhaust the stack when its value is turned into text.
    const int depth = 200000;
    // 200000 opening brackets and as many closing ones: valid JSON, 400000 characters long and
    // nested 200000 levels deep.
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    Json value = Json::parse(text);
    const QString form = json_read::textForm(value);
    QVERIFY(!form.isEmpty());
    // The text must be something, but far shorter than the input, so the nesting cannot have been
    // written out in full.
    QVERIFY(form.size() < 1000);
    Json object = Json::object();
    // Moved and not copied: copying a Json tree recurses once per level, which would exhaust the
    // stack in the test itself.
    object["memory"] = std::move(value);
    // A list is no integer, so the default 9 comes back without the depth being walked.
    QCOMPARE(json_read::integer(object, "memory", 9), 9);
}

// Rows that expect 7 are mostly refusals, as 7 is the default that integerRule passes in.
void TestReadingRules::integerRule_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("missing") << QByteArray() << qint64(7);
    QTest::newRow("null") << QByteArray("null") << qint64(7);
    QTest::newRow("integer") << QByteArray("2048") << qint64(2048);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("negative integer") << QByteArray("-12") << qint64(-12);
    QTest::newRow("text") << QByteArray(R"("2048")") << qint64(2048);
    QTest::newRow("text with spaces") << QByteArray(R"("  512  ")") << qint64(512);
    // Text is trimmed with the wide set of white space, byte order mark included, before its
    // digits are read.
    QTest::newRow("text with unicode white")
        << QByteArray(R"("\ufeff\u00a0512\u3000\u2028")") << qint64(512);
    QTest::newRow("ascii controls") << QByteArray(R"("\t\n\u000b\f\r12\r\n")") << qint64(12);
    QTest::newRow("plus") << QByteArray(R"("+5")") << qint64(5);
    QTest::newRow("minus") << QByteArray(R"("-5")") << qint64(-5);
    QTest::newRow("leading zeros") << QByteArray(R"("007")") << qint64(7);
    // The prefix 0x switches to base 16, so 0x10 is 16; a sign may stand before the prefix.
    QTest::newRow("hex") << QByteArray(R"("0x10")") << qint64(16);
    QTest::newRow("hex upper") << QByteArray(R"("0X1f")") << qint64(31);
    QTest::newRow("hex digits upper") << QByteArray(R"("0xFF")") << qint64(255);
    QTest::newRow("negative hex") << QByteArray(R"("-0x10")") << qint64(-16);
    QTest::newRow("signed hex") << QByteArray(R"("+0x10")") << qint64(16);
    // A real is refused outright, neither rounded nor cut, and that holds for 1024.0 too, although
    // its value is whole.
    QTest::newRow("real") << QByteArray("2048.5") << qint64(7);
    QTest::newRow("real with zero fraction") << QByteArray("1024.0") << qint64(7);
    QTest::newRow("real exponent") << QByteArray("1e3") << qint64(7);
    QTest::newRow("text of real") << QByteArray(R"("1024.0")") << qint64(7);
    QTest::newRow("text exponent") << QByteArray(R"("1e3")") << qint64(7);
    QTest::newRow("empty text") << QByteArray(R"("")") << qint64(7);
    QTest::newRow("white only") << QByteArray(R"("   ")") << qint64(7);
    QTest::newRow("letters") << QByteArray(R"("abc")") << qint64(7);
    // The whole text must be a number; the 12 in front is not taken on its own.
    QTest::newRow("digits then letters") << QByteArray(R"("12abc")") << qint64(7);
    QTest::newRow("inner space") << QByteArray(R"("1 2")") << qint64(7);
    QTest::newRow("space after sign") << QByteArray(R"("- 5")") << qint64(7);
    QTest::newRow("sign only") << QByteArray(R"("+")") << qint64(7);
    QTest::newRow("two signs") << QByteArray(R"("--5")") << qint64(7);
    QTest::newRow("hex prefix only") << QByteArray(R"("0x")") << qint64(7);
    QTest::newRow("bad hex digit") << QByteArray(R"("0x1g")") << qint64(7);
    QTest::newRow("hex without 0") << QByteArray(R"("x10")") << qint64(7);
    QTest::newRow("underscore") << QByteArray(R"("1_000")") << qint64(7);
    // Digits of other scripts are not read as numbers, though Unicode gives them a digit value.
    QTest::newRow("fullwidth digit") << QByteArray(R"("\uff19")") << qint64(7);
    QTest::newRow("arabic-indic digit") << QByteArray(R"("\u0663")") << qint64(7);
    // true is not read as 1.
    QTest::newRow("boolean") << QByteArray("true") << qint64(7);
    QTest::newRow("text true") << QByteArray(R"("true")") << qint64(7);
    QTest::newRow("list") << QByteArray("[1]") << qint64(7);
    QTest::newRow("object") << QByteArray(R"({"a": 1})") << qint64(7);
    QTest::newRow("largest") << QByteArray(R"("9223372036854775807")") << kMax;
    QTest::newRow("smallest") << QByteArray(R"("-9223372036854775808")") << kMin;
    QTest::newRow("largest integer") << QByteArray("9223372036854775807") << kMax;
    QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << kMin;
    // One past the largest value gives the default; it neither wraps to the smallest nor stops at
    // the largest.
    QTest::newRow("above range") << QByteArray(R"("9223372036854775808")") << qint64(7);
    QTest::newRow("below range") << QByteArray(R"("-9223372036854775809")") << qint64(7);
    // The parser stores this number as unsigned because it does not fit a signed one; a plain
    // conversion to qint64 would make it negative.
    QTest::newRow("above range integer") << QByteArray("9223372036854775808") << qint64(7);
    QTest::newRow("far above range") << QByteArray(R"("99999999999999999999999")") << qint64(7);
    QTest::newRow("largest hex") << QByteArray(R"("0x7fffffffffffffff")") << kMax;
    // The size of this number, 2^63, is one more than the largest positive value, so it fits with
    // the minus sign alone; the row below has the same digits without the sign and is refused.
    QTest::newRow("smallest hex") << QByteArray(R"("-0x8000000000000000")") << kMin;
    QTest::newRow("hex above range") << QByteArray(R"("0x8000000000000000")") << qint64(7);
    // Seventeen hex digits need 65 bits, so even an unsigned 64-bit sum overflows on the way; that
    // has to be noticed before the range is checked.
    QTest::newRow("hex far above range") << QByteArray(R"("0x1ffffffffffffffff")") << qint64(7);
}

void TestReadingRules::integerRule() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    QCOMPARE(json_read::integer(holder(json), "k", 7), expected);
}

// The real rule takes no default: whatever cannot be read becomes 0.0.
void TestReadingRules::realRule_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("expected");
    QTest::newRow("missing") << QByteArray() << 0.0;
    QTest::newRow("null") << QByteArray("null") << 0.0;
    QTest::newRow("real") << QByteArray("12.5") << 12.5;
    QTest::newRow("integer") << QByteArray("3") << 3.0;
    QTest::newRow("negative integer") << QByteArray("-3") << -3.0;
    QTest::newRow("text") << QByteArray(R"("12.5")") << 12.5;
    QTest::newRow("text with white") << QByteArray(R"(" \u00a012.5\n")") << 12.5;
    QTest::newRow("text integer") << QByteArray(R"("7")") << 7.0;
    // -1.5 times 10^2 is -150; a capital E and a signed exponent are both accepted.
    QTest::newRow("signed exponent") << QByteArray(R"("-1.5E+2")") << -150.0;
    QTest::newRow("plus sign") << QByteArray(R"("+2.5e-1")") << 0.25;
    // Digits may be missing on one side of the point, but a point with no digits at all, further
    // down, is refused.
    QTest::newRow("leading point") << QByteArray(R"(".5")") << 0.5;
    QTest::newRow("trailing point") << QByteArray(R"("5.")") << 5.0;
    // A double cannot hold 2^64 - 1 exactly; the expected literal rounds to the same neighbour,
    // 2^64.
    QTest::newRow("big integer") << QByteArray("18446744073709551615") << 18446744073709551615.0;
    QTest::newRow("empty text") << QByteArray(R"("")") << 0.0;
    QTest::newRow("point only") << QByteArray(R"(".")") << 0.0;
    QTest::newRow("letters") << QByteArray(R"("abc")") << 0.0;
    // As with integers, a number followed by anything but white space is refused whole.
    QTest::newRow("trailing letters") << QByteArray(R"("12.5%")") << 0.0;
    QTest::newRow("exponent without digits") << QByteArray(R"("1e")") << 0.0;
    QTest::newRow("exponent only") << QByteArray(R"("e5")") << 0.0;
    QTest::newRow("comma") << QByteArray(R"("12,5")") << 0.0;
    // Hex is accepted by the integer rule but not here.
    QTest::newRow("hex") << QByteArray(R"("0x10")") << 0.0;
    // The words for infinity and not-a-number, which many number readers accept, are refused, so
    // they cannot slip into later arithmetic.
    QTest::newRow("infinity") << QByteArray(R"("Infinity")") << 0.0;
    QTest::newRow("inf") << QByteArray(R"("inf")") << 0.0;
    QTest::newRow("nan") << QByteArray(R"("NaN")") << 0.0;
    // Too large for a double, whose limit is near 1.8e308; the answer is 0.0 and not infinity.
    QTest::newRow("overflow") << QByteArray(R"("1e400")") << 0.0;
    QTest::newRow("boolean") << QByteArray("true") << 0.0;
    QTest::newRow("list") << QByteArray("[1.5]") << 0.0;
}

void TestReadingRules::realRule() {
    QFETCH(QByteArray, json);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a small relative difference, but next to 0.0 that leaves no room, so
    // the refused rows must give zero itself.
    QCOMPARE(json_read::real(holder(json), "k"), expected);
}

// The three rules differ in what they do with values that are not booleans. flagTrue wants a real
// true, flagNotFalse gives way just to a real false, and flagPresent asks whether there is a value
// other than null.
void TestReadingRules::flagRules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("flagTrue");
    QTest::addColumn<bool>("flagNotFalse");
    QTest::addColumn<bool>("flagPresent");
    QTest::newRow("missing") << QByteArray() << false << true << false;
    QTest::newRow("null") << QByteArray("null") << false << true << false;
    QTest::newRow("true") << QByteArray("true") << true << true << true;
    QTest::newRow("false") << QByteArray("false") << false << false << true;
    // The text "true" is no boolean, so flagTrue refuses it; the text "false" in the next row
    // passes flagNotFalse for the same reason.
    QTest::newRow("text true") << QByteArray(R"("true")") << false << true << true;
    QTest::newRow("text false") << QByteArray(R"("false")") << false << true << true;
    QTest::newRow("one") << QByteArray("1") << false << true << true;
    // Zero and the empty values below are not treated as false, and they count as present.
    QTest::newRow("zero") << QByteArray("0") << false << true << true;
    QTest::newRow("empty text") << QByteArray(R"("")") << false << true << true;
    QTest::newRow("empty object") << QByteArray("{}") << false << true << true;
}

void TestReadingRules::flagRules() {
    QFETCH(QByteArray, json);
    QFETCH(bool, flagTrue);
    QFETCH(bool, flagNotFalse);
    QFETCH(bool, flagPresent);
    // One object serves all three rules, so a row shows how they differ on the same input.
    const Json object = holder(json);
    QCOMPARE(json_read::flagTrue(object, "k"), flagTrue);
    QCOMPARE(json_read::flagNotFalse(object, "k"), flagNotFalse);
    QCOMPARE(json_read::flagPresent(object, "k"), flagPresent);
}

QTEST_GUILESS_MAIN(TestReadingRules)
#include "test_reading_rules.moc"
