// The shared controls and the signed-in frame.

#include "assets.h"
#include "core/errors.h"
#include "screen.h"
#include "theme.h"
#include "ui/controls/ember_backdrop.h"
#include "ui/controls/glass_card.h"
#include "ui/controls/isolated_chip.h"
#include "ui/controls/logo_image.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/shell/panel_shell.h"
#include "ui/shell/pill_tabs.h"

#include <QGraphicsDropShadowEffect>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

// Drives the controls, the alert dialog and the signed-in frame with simulated clicks and keys,
// then compares their state, texts, geometry and painted pixels with expected values. Data
// functions supply rows, and the test function of the same name fetches one row per run. Tests of
// the frame build it through a fixture that counts its signals, while the alert tests hold the
// returned task and let the event loop finish it. A dialog handler set by one test is cleared
// after it, since it is shared by the whole program. The declaration here lets QtTest carry
// exception pointers in a data column.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Takes the error by its own type E, so the pointer keeps a PanelError as a PanelError. With a
// std::exception parameter the object would be sliced and its message lost.
template <typename E> std::exception_ptr raised(E error) {
    return std::make_exception_ptr(std::move(error));
}

// Copies into the list type used by the data column, because QCOMPARE needs the same type on both
// sides.
QList<QPointF> points(const std::vector<QPointF>& v) {
    return QList<QPointF>(v.begin(), v.end());
}

// A top-level frame of a given width, shown, with the actions counted.
struct ShellFixture {
    // The counters stand before the shell, so they are destroyed after it: a signal sent while the
    // shell is being torn down still finds them.
    int servers = 0, account = 0, logout = 0;
    std::unique_ptr<PanelShell> shell;

    // Connects the signals before the frame is shown. The lambdas hold this, so a fixture must
    // stay where it was built and not be moved.
    ShellFixture(int width, const QString& current,
                 const QString& user = QStringLiteral("demo@vantor.test")) {
        shell = std::make_unique<PanelShell>(outside(user), QStringLiteral("panel.example.test"),
                                             current, new QLabel(QStringLiteral("content")));
        QObject::connect(shell.get(), &PanelShell::serversRequested, [this] { ++servers; });
        QObject::connect(shell.get(), &PanelShell::accountRequested, [this] { ++account; });
        QObject::connect(shell.get(), &PanelShell::logoutRequested, [this] { ++logout; });
        // The size is set before show(), so the frame first appears at the width under test. The
        // height plays no part in the choice between the two layouts.
        shell->resize(width, 700);
        shell->show();
    }
    // Searches all descendants by object name and gives null when there is none, which the tests
    // use to prove that an entry is absent. Look widgets up again after a layout switch instead of
    // keeping the pointer.
    QWidget* find(const char* name) const {
        return shell->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Needs an existing widget, as the result of find() is used unchecked. A property that was
    // never set also reads as false, so a false result alone does not prove that the entry was
    // marked inactive.
    bool active(const char* name) const { return find(name)->property("active").toBool(); }
};

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for its namesake and is not a test itself, so the two names must be changed together.
class TestWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    // Runs after every data row, even a failed one. The handler set in alertTestHookAnswers refers
    // to a local list, so leaving it installed would let a later dialog write to a list that is
    // gone.
    void cleanup() { dialog_test::setHandler({}); }

    void fontsResolveWithoutTheWindowsFamilies() {
        // Whatever the machine has, the families resolve to one of the listed ones or at least
        // to a face of the right kind.
        auto monospaced = [](const QFont& font) {
            // Four narrow letters are as wide as four broad ones only in a fixed-width face. This
            // judges the font by its measures, so the test does not depend on which family the
            // machine picked.
            const QFontMetrics m(font);
            return m.horizontalAdvance(QStringLiteral("iiii")) ==
                   m.horizontalAdvance(QStringLiteral("MMMM"));
        };
        // On failure the message names the family that was really chosen, which QFontInfo reports,
        // not the one that was asked for.
        QVERIFY2(!monospaced(VantorTheme::uiFont(14)),
                 qPrintable(QFontInfo(VantorTheme::uiFont(14)).family()));
        QVERIFY2(monospaced(VantorTheme::consoleFont(13)),
                 qPrintable(QFontInfo(VantorTheme::consoleFont(13)).family()));
        QVERIFY2(monospaced(VantorTheme::monospaceFont(13)),
                 qPrintable(QFontInfo(VantorTheme::monospaceFont(13)).family()));
        // Looks at the list of wanted families, not at the resolved font, so it holds on machines
        // that have neither family.
        QCOMPARE(VantorTheme::uiFamilies().first(), QStringLiteral("Segoe UI"));
        QCOMPARE(VantorTheme::consoleFamilies().first(), QStringLiteral("Consolas"));
    }

    void cleanErr_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("panel error shows its message")
            << raised(PanelError(QStringLiteral("Server is not running.")))
            << QStringLiteral("Server is not running.");
        QTest::newRow("transport failure unchanged")
            << raised(TransportError(QStringLiteral("Connection refused")))
            << QStringLiteral("Connection refused");
        // The cut is made wherever the text "Exception: " stands, even inside a word: "Format" +
        // "Exception: " + "Unexpected character" loses the middle part, and the two ends join
        // without a space.
        QTest::newRow("type name ending in the word")
            << raised(std::runtime_error("FormatException: Unexpected character"))
            << QStringLiteral("FormatUnexpected character");
        // One copy has to survive. Removing every occurrence would leave just "twice".
        QTest::newRow("only the first occurrence")
            << raised(PanelError(QStringLiteral("Exception: twice"))) // "Exception: Exception: "
            << QStringLiteral("Exception: twice");
        // The space after the colon goes with the word and the one before it stays, so exactly one
        // space is left between "state" and "here".
        QTest::newRow("in the middle") << raised(std::runtime_error("Bad state Exception: here"))
                                       << QStringLiteral("Bad state here");
        // The space belongs to the text searched for; without it nothing matches and the message
        // passes unchanged.
        QTest::newRow("no prefix without the space")
            << raised(std::runtime_error("Exception:tight")) << QStringLiteral("Exception:tight");
        // what() returns bytes, which must be decoded as UTF-8. Read as Latin-1, the ü would turn
        // into two characters.
        QTest::newRow("utf-8 text of a plain exception")
            << raised(std::runtime_error("Zeitüberschreitung"))
            << QStringLiteral("Zeitüberschreitung");
        QTest::newRow("json type error")
            << raised(JsonTypeError(QStringLiteral("Expected an object")))
            << QStringLiteral("Expected an object");
    }
    void cleanErr() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, shown);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::cleanErr(error), shown);
        try {
            // Throws the stored error again to reach the overload that takes an exception
            // reference. Both overloads must give the same text. Catching by reference keeps the
            // derived type.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            QCOMPARE(::cleanErr(e), shown);
        }
    }

    void dotGrid_data() {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QList<QPointF>>("dots");
        // Dots stand at multiples of 28 that are smaller than the side, so a dot at 28 would lie
        // just outside this area.
        QTest::newRow("28 x 28: one") << QSizeF(28, 28) << QList<QPointF>{{0, 0}};
        // One pixel more brings in the second column and row. The expected order is part of the
        // check: x runs first, then y.
        QTest::newRow("29 x 29: four, row by row")
            << QSizeF(29, 29) << QList<QPointF>{{0, 0}, {28, 0}, {0, 28}, {28, 28}};
        QTest::newRow("empty") << QSizeF(0, 0) << QList<QPointF>{};
        // A width alone is not enough: without height not even the row at 0 fits, and the result
        // is empty.
        QTest::newRow("no height") << QSizeF(100, 0) << QList<QPointF>{};
        QTest::newRow("57 x 1: one row of three")
            << QSizeF(57, 1) << QList<QPointF>{{0, 0}, {28, 0}, {56, 0}};
        // The fraction must not be cut off before comparing. 56 is below 56.5 and stays, whereas a
        // width rounded down to 56 would lose the third dot.
        QTest::newRow("56.5 wide keeps 56")
            << QSizeF(56.5, 10) << QList<QPointF>{{0, 0}, {28, 0}, {56, 0}};
    }
    void dotGrid() {
        QFETCH(QSizeF, area);
        QFETCH(QList<QPointF>, dots);
        QCOMPARE(points(EmberBackdrop::dotGridPoints(area)), dots);
    }

    // The last column is 45 * 28 = 1260, as 1288 would pass the right edge. The last row is 25 *
    // 28 = 700, as 728 would pass the bottom.
    void dotGridCountOnAWindow() {
        // 1280 x 720: 46 columns (0..1260) and 26 rows (0..700).
        QCOMPARE(EmberBackdrop::dotGridPoints(QSizeF(1280, 720)).size(), std::size_t(46 * 26));
    }

    // The painted dots sit on dotGridPoints, and a repaint of part of the page draws the same
    // pixels there as a whole paint (the grid does not follow the repainted area).
    void backdropPaintsTheDotGrid_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("part");
        // The part starts at 37, 23, neither a multiple of 28. A grid that started at the corner
        // of the repainted area would therefore be shifted and show up in the comparison.
        QTest::newRow("uneven size") << QSize(200, 130) << QRect(37, 23, 60, 50);
        // 224 x 112 is exactly 8 by 4 cells, and the part ends in the bottom right corner (100 +
        // 124 and 60 + 52), so the closing edges are compared too.
        QTest::newRow("whole cells") << QSize(224, 112) << QRect(100, 60, 124, 52);
        QTest::newRow("window") << QSize(1280, 720) << QRect(611, 333, 200, 120);
    }
    void backdropPaintsTheDotGrid() {
        QFETCH(QSize, size);
        QFETCH(QRect, part);
        EmberBackdrop page;
        page.resize(size);
        QImage whole(size, QImage::Format_ARGB32_Premultiplied);
        page.render(&whole);
        // Reads from the whole image by reference, so it is of use only after the render above.
        const auto gray = [&whole](int x, int y) { return qGray(whole.pixel(x, y)); };
        for (const QPointF& dot : EmberBackdrop::dotGridPoints(size)) {
            const int x = int(dot.x()), y = int(dot.y());
            // Leaves out dots cut by the left or top edge and those whose probes would fall
            // outside the image. At 200 x 130 the column at 196 is skipped (196 + 6 = 202), while
            // the row at 112 is still tested (112 + 16 = 128).
            if (x < 2 || y < 2 || x + 6 >= size.width() || y + 16 >= size.height())
                continue;
            // The dot must be lighter than the background five pixels to its right. Comparing
            // neighbours avoids fixing an absolute colour, which the backdrop may vary over the
            // page.
            QVERIFY2(gray(x, y) > gray(x + 5, y),
                     qPrintable(QStringLiteral("no dot at %1, %2").arg(x).arg(y)));
            // Probes the middle of the cell, 14 pixels from the dot both ways, against a spot five
            // pixels further on. A difference of one gray step is allowed for a gradual
            // background; a stray dot would exceed it.
            if (x + 19 < size.width())
                QVERIFY2(
                    qAbs(gray(x + 14, y + 14) - gray(x + 19, y + 14)) <= 1,
                    qPrintable(
                        QStringLiteral("a dot off the grid near %1, %2").arg(x + 14).arg(y + 14)));
        }
        QImage repainted(part.size(), QImage::Format_ARGB32_Premultiplied);
        // The corner of the region is drawn at the image's origin, so an image of the part's size
        // is filled exactly and can be compared with the same cut from the whole paint.
        page.render(&repainted, QPoint(), QRegion(part));
        QCOMPARE(repainted, whole.copy(part));
    }

    // States are matched exactly. Other letter case, stray spaces, an empty text and unknown words
    // all take the danger colour, so an unrecognised state is never shown as running.
    void statusOrb_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QColor>("color");
        QTest::newRow("running") << QStringLiteral("running") << palette::running();
        QTest::newRow("starting") << QStringLiteral("starting") << palette::transition();
        QTest::newRow("stopping") << QStringLiteral("stopping") << palette::transition();
        QTest::newRow("offline") << QStringLiteral("offline") << palette::danger();
        QTest::newRow("letter case") << QStringLiteral("Running") << palette::danger();
        QTest::newRow("leading space") << QStringLiteral(" running") << palette::danger();
        QTest::newRow("trailing space") << QStringLiteral("running ") << palette::danger();
        QTest::newRow("empty") << QString() << palette::danger();
        QTest::newRow("placeholder") << QStringLiteral("…") << palette::danger();
    }
    void statusOrb() {
        QFETCH(QString, state);
        QFETCH(QColor, color);
        StatusOrb orb(state);
        QCOMPARE(orb.color(), color);
        QCOMPARE(orb.size(), QSize(10, 10));
        // The effect is kept by pointer and read again after setState() below, so a new state has
        // to recolour this effect. Replacing it would delete the object that glow points to.
        auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(orb.graphicsEffect());
        QVERIFY(glow);
        // rgb() leaves the transparency out, so the hue is compared here and the alpha by itself
        // on the next line.
        QCOMPARE(glow->color().rgb(), color.rgb());
        QCOMPARE(glow->color().alpha(), 179); // 70 %
        // A later state recolours the same orb.
        orb.setState(QStringLiteral("running"));
        QCOMPARE(orb.color(), palette::running());
        QCOMPARE(glow->color().rgb(), palette::running().rgb());
    }

    // The button is enabled only when it is idle and has an action. The caption depends on the
    // busy flag alone.
    void vantorBtn_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("actionable");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("busy with action") << true << true << QStringLiteral("Working…") << false;
        QTest::newRow("busy without") << true << false << QStringLiteral("Working…") << false;
        QTest::newRow("idle with action") << false << true << QStringLiteral("Login") << true;
        QTest::newRow("idle without") << false << false << QStringLiteral("Login") << false;
    }
    void vantorBtn() {
        QFETCH(bool, busy);
        QFETCH(bool, actionable);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        int calls = 0;
        VantorBtn button(QStringLiteral("Login"), busy);
        // The action is set while the button may already be busy. It must be remembered, since the
        // last check expects it back once the busy state ends.
        button.setActionable(actionable);
        QObject::connect(&button, &QAbstractButton::clicked, [&] { ++calls; });
        button.resize(300, 48);
        button.show();
        QCOMPARE(button.text(), caption);
        QCOMPARE(button.isEnabled(), enabled);
        QCOMPARE(button.height(), 48);
        // A disabled button swallows the simulated click, so the counter shows that a busy button
        // cannot start its action a second time.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(calls, enabled ? 1 : 0);
        // Leaving the busy state gives the label and the action back.
        button.setBusy(false);
        QCOMPARE(button.text(), QStringLiteral("Login"));
        QCOMPARE(button.isEnabled(), actionable);
    }

    // Read ahead on a worker, the logo is the same picture a paint would have read itself.
    void preparedLogoIsTheLogo() {
        // The size asked for ahead must be the one the widget is built with, here 37, for the
        // prepared picture to be of use to it.
        LogoImage::prepare({37});
        LogoImage logo(37);
        // grab() paints the widget without showing it. Both images are brought to the same pixel
        // format, so their channels can be compared directly.
        const QImage drawn = logo.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QImageReader reader(assets::path(QStringLiteral("assets/logo.png")));
        // The target size must be set before read(), so that the reader delivers the scaled
        // picture. Scaling afterwards could give other pixels.
        reader.setScaledSize(QSize(37, 37));
        reader.setQuality(100);
        const QImage read = reader.read();
        QVERIFY(!read.isNull());
        // As the widget draws it, on the window's background.
        QImage expected(37, 37, QImage::Format_ARGB32);
        // The grabbed widget has the window colour behind the transparent parts of the logo. The
        // expected image needs the same ground, or the blended edges would differ.
        expected.fill(logo.palette().window().color());
        {
            QPainter p(&expected);
            p.drawImage(QRectF(0, 0, 37, 37), read);
        }
        // The loops below read both images at 0 to 36, so equal sizes have to be established
        // first.
        QCOMPARE(drawn.size(), expected.size());
        // Blending may round a channel differently by one.
        int worst = 0;
        for (int y = 0; y < 37; ++y) {
            for (int x = 0; x < 37; ++x) {
                const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
                // Keeps the largest difference in a single channel, not a sum: a pixel off by 1, 2
                // and 0 counts as 2 and passes, one channel off by 3 fails.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    void pwrAndCardClicks() {
        int power = 0, taps = 0;
        Pwr stop(QStringLiteral("Stop"), palette::danger());
        QObject::connect(&stop, &QAbstractButton::clicked, [&] { ++power; });
        stop.show();
        QTest::mouseClick(&stop, Qt::LeftButton);
        QCOMPARE(power, 1);
        QCOMPARE(stop.text(), QStringLiteral("Stop"));

        GlassCard card(new QLabel(QStringLiteral("inside")), QMargins(18, 18, 18, 18));
        card.setTappable(true);
        QObject::connect(&card, &GlassCard::tapped, [&] { ++taps; });
        card.resize(200, 120);
        card.show();
        // The point is the middle of the 200 x 120 card. The release further down is at x = 400,
        // well beyond its right edge.
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 60));
        QCOMPARE(taps, 1);
        // A press that leaves the card before the release is no click.
        QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(100, 60));
        QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(400, 60));
        QCOMPARE(taps, 1);

        GlassCard still(new QLabel(QStringLiteral("inside")), QMargins(18, 18, 18, 18));
        int stillTaps = 0;
        QObject::connect(&still, &GlassCard::tapped, [&] { ++stillTaps; });
        still.show();
        // Nobody called setTappable() on this card, so it must not be tappable by default, and a
        // click on it stays silent.
        QVERIFY(!still.isTappable());
        QTest::mouseClick(&still, Qt::LeftButton);
        QCOMPARE(stillTaps, 0);
    }

    void fieldMasksWithBullets() {
        VantorField field(QStringLiteral("Password"));
        field.setEchoMode(QLineEdit::Password);
        field.show();
        QTest::keyClicks(&field, QStringLiteral("abc"));
        QCOMPARE(field.text(), QStringLiteral("abc"));
        // text() keeps what was typed and displayText() holds what is painted. QLineEdit normally
        // takes the mask character from the style, so the bullet is checked explicitly.
        QCOMPARE(field.displayText(), QStringLiteral("•••"));
        QCOMPARE(field.label(), QStringLiteral("Password"));
    }

    void alertReturnsBeforeItIsClosed() {
        QWidget owner;
        owner.show();
        // The call comes back with the dialog already open and the task unfinished. The task is
        // kept in a local, because the checks below follow its state.
        QCoro::Task<> task = vantorAlert(&owner, QStringLiteral("Saved."));
        QVERIFY(!task.isReady());
        auto* dialog = owner.window()->findChild<QDialog*>(QStringLiteral("vantorAlert"));
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantor Hosting"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("alertMessage"))->text(),
                 QStringLiteral("Saved."));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Vantor Hosting"));
        // Still open after the event loop has run: the task waits for the user.
        QTest::qWait(0);
        QVERIFY(!task.isReady());
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("alertOk")),
                          Qt::LeftButton);
        // The task is finished from the event loop, so the check is repeated while events are
        // processed. A plain QVERIFY straight after the click could come too early.
        QTRY_VERIFY(task.isReady());
    }

    void alertEndsOnAnyDismissal_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("escape") << 0;
        QTest::newRow("owner closed") << 1;
    }
    void alertEndsOnAnyDismissal() {
        QFETCH(int, how);
        // The owner lives on the heap so that the second row can destroy it in the middle of the
        // test. After that the dialog pointer must not be used again.
        auto owner = std::make_unique<QWidget>();
        owner->show();
        QCoro::Task<> task = vantorAlert(owner.get(), QStringLiteral("Restore started."));
        auto* dialog = owner->findChild<QDialog*>(QStringLiteral("vantorAlert"));
        QVERIFY(dialog);
        if (how == 0)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            owner.reset();        // the dialog goes with its owner
        QVERIFY(!task.isReady()); // resumes from the event loop, not inside the closing
        QTRY_VERIFY(task.isReady());
    }

    void alertTestHookAnswers() {
        QStringList seen;
        // The handler must be in place before the alert is opened. It takes the user's part by
        // accepting the dialog, so no click is needed.
        dialog_test::setHandler([&](VantorDialog& dialog) {
            seen << dialog.findChild<QLabel*>(QStringLiteral("alertMessage"))->text();
            dialog.accept();
        });
        QWidget owner;
        QCoro::Task<> task = vantorAlert(&owner, QStringLiteral("Password copied."));
        QTRY_VERIFY(task.isReady());
        // Comparing the whole list also proves that the handler ran exactly once for this alert.
        QCOMPARE(seen, QStringList{QStringLiteral("Password copied.")});
    }

    void shellSwitchPoint_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        // 880 is the first width with the wide rail and 879 the last with the compact bar, so the
        // two rows pin the limit from both sides.
        QTest::newRow("880 wide") << 880 << false;
        QTest::newRow("879 compact") << 879 << true;
        QTest::newRow("1280 wide") << 1280 << false;
        QTest::newRow("500 compact") << 500 << true;
    }
    void shellSwitchPoint() {
        QFETCH(int, width);
        QFETCH(bool, compact);
        ShellFixture f(width, QStringLiteral("servers"));
        QCOMPARE(f.shell->isCompact(), compact);
        // These three entries exist in both layouts under the same names, so the later checks need
        // not know which layout is active.
        QVERIFY(f.find("navServers") && f.find("navAccount") && f.find("railLogout"));
        QCOMPARE(bool(f.find("railUser")), !compact); // no e-mail in the bar
        QCOMPARE(bool(f.find("railHost")), !compact); // nor the host
        QCOMPARE(bool(f.shell->findChild<IsolatedChip*>()), !compact);
        QWidget* rail = f.find(compact ? "compactBar" : "wideRail");
        QVERIFY(rail);
        if (compact)
            QCOMPARE(rail->width(), width);
        else
            QCOMPARE(rail->width(), 232);
        // The child takes the rest, beside or below the rail and its divider.
        QWidget* child = f.shell->child();
        // A wide rail of 232 plus a divider of 1 puts the child at x = 233; in the compact form
        // its y is the bar's height plus 1. Positions may settle only after events have run, hence
        // the repeated check.
        QTRY_COMPARE(compact ? child->y() : child->x(), compact ? rail->height() + 1 : 233);

        // Crossing the point again rebuilds the other layout.
        f.shell->resize(compact ? 880 : 879, 700);
        QTRY_COMPARE(f.shell->isCompact(), !compact);
        // Looks the button up afresh, as the earlier one belonged to the replaced layout. The
        // count proves that the rebuilt button is connected to the frame's signal as well.
        QTest::mouseClick(f.find("railLogout"), Qt::LeftButton);
        QCOMPARE(f.logout, 1);
    }

    void navEntries_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("serversActive");
        QTest::addColumn<bool>("accountActive");
        // 1280 and 700 lie on either side of the 880 limit, so the same expectations are tested in
        // both layouts.
        for (int width : {1280, 700}) {
            const QByteArray w = QByteArray::number(width);
            QTest::newRow(w + " servers") << width << QStringLiteral("servers") << true << false;
            QTest::newRow(w + " account") << width << QStringLiteral("account") << false << true;
            // The name must match exactly: with a capital letter neither entry is marked.
            QTest::newRow(w + " capital S") << width << QStringLiteral("Servers") << false << false;
        }
    }
    void navEntries() {
        QFETCH(int, width);
        QFETCH(QString, current);
        QFETCH(bool, serversActive);
        QFETCH(bool, accountActive);
        ShellFixture f(width, current);
        QCOMPARE(f.active("navServers"), serversActive);
        QCOMPARE(f.active("navAccount"), accountActive);
        // Every click calls, also on the entry already marked.
        QTest::mouseClick(f.find("navServers"), Qt::LeftButton);
        QTest::mouseClick(f.find("navServers"), Qt::LeftButton);
        QTest::mouseClick(f.find("navAccount"), Qt::LeftButton);
        QCOMPARE(f.servers, 2);
        QCOMPARE(f.account, 1);
        // The frame marks what its owner says, nothing more.
        f.shell->setCurrent(QStringLiteral("account"));
        QVERIFY(!f.active("navServers"));
        QVERIFY(f.active("navAccount"));
    }

    void longEmailIsCut() {
        const QString email = QStringLiteral("a.very.long.address.for.someone@subdomain.example-"
                                             "hosting-company.test");
        ShellFixture f(1280, QStringLiteral("servers"), email);
        QWidget* user = f.find("railUser");
        // The text can be cut only once the layout has given the label its width, so the check
        // waits for the ellipsis to appear.
        QTRY_VERIFY(user->property("shownText").toString().endsWith(QChar(0x2026)));
        QVERIFY(user->property("shownText").toString().size() < email.size());
        // The full address stays available to assistive tools, although the painted text is
        // shortened.
        QCOMPARE(user->accessibleName(), email);
        // A long address must not widen the rail: the label gives way, keeps its right edge inside
        // 232 and does not wrap to a second line.
        QCOMPARE(f.find("wideRail")->width(), 232);
        QVERIFY(user->geometry().right() < 232);
        QCOMPARE(user->height(), user->fontMetrics().height()); // one line
    }

    void pillTabs_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("marked"); // -1: none
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last") << 6 << 6;
        // There are seven labels, so 6 is the last index. An index outside 0 to 6 marks nothing;
        // it is not moved to the nearest pill.
        QTest::newRow("past the end") << 7 << -1;
        QTest::newRow("negative") << -1 << -1;
    }
    void pillTabs() {
        QFETCH(int, index);
        QFETCH(int, marked);
        const QStringList labels{"Console",   "Files",   "Variables", "Backups",
                                 "Databases", "Network", "Settings"};
        QList<int> clicked;
        PillTabs tabs(labels, index);
        QObject::connect(&tabs, &PillTabs::changed, [&](int i) { clicked << i; });
        tabs.resize(400, 36); // narrower than the row: it scrolls
        tabs.show();
        for (int i = 0; i < labels.size(); ++i) {
            auto* pill = tabs.findChild<QAbstractButton*>(QStringLiteral("pill%1").arg(i));
            QVERIFY(pill);
            QCOMPARE(pill->text(), labels[i]);
            // When marked is -1 no i equals it, so this one comparison also covers the rows where
            // every pill must be unselected.
            QCOMPARE(pill->property("selected").toBool(), i == marked);
        }
        auto* files = tabs.findChild<QAbstractButton*>(QStringLiteral("pill1"));
        QTest::mouseClick(files, Qt::LeftButton);
        QCOMPARE(clicked, QList<int>{1});
        // The row does not select by itself.
        QCOMPARE(files->property("selected").toBool(), marked == 1);
        // Moving the mark from code must not send changed: the list two lines below holds just the
        // two clicks, and a signal from here would add a third entry.
        tabs.setIndex(1);
        QVERIFY(files->property("selected").toBool());
        QTest::mouseClick(files, Qt::LeftButton); // the selected pill calls too
        QCOMPARE(clicked, (QList<int>{1, 1}));
        // A pill beyond the visible width scrolls into view when clicked.
        auto* settings = tabs.findChild<QAbstractButton*>(QStringLiteral("pill6"));
        // click() triggers the button without a mouse position, so it works although this pill may
        // lie outside the 400 pixels shown.
        settings->click();
        QCOMPARE(clicked.last(), 6);
    }
};

// Widgets need a QApplication, which this main creates. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
