/*
 * Operates a window on an X display through child processes and learns its state from pictures of
 * it. Tool calls end up in runWithInput, which sets DISPLAY, feeds standard input and turns a
 * failed start, a time-out or a bad exit into an empty result with the reason in _error. Waiting
 * rests on waitFor, which keeps the Qt event loop turning; XDriver::wait adds the check that the
 * program is still alive. To find the form, a grab is cut into boxes of one colour by fillRegions,
 * and findLoginFields looks for two matching boxes. Closing is done over XCB directly, without a
 * tool.
 */
#include "x_driver.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace e2e {

// Scans row by row. A long enough run of the colour extends an open region that overlaps it
// sideways, or opens a new one; regions not extended for a while are closed. The height is judged
// at the end, on the whole box, so rows bridged by a gap count towards it.
QList<QRect> fillRegions(const QImage& source, QRgb fill, int minWidth, int minHeight) {
    // The cast to QRgb below needs 32-bit pixels, whatever format the picture came in.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    // RGB32 pixels carry a full alpha byte, so the wanted colour must have one too or nothing
    // would compare equal.
    const QRgb wanted = fill | 0xFF000000u;
    // A field's text and label split some of its rows; gaps of a few rows still join them.
    constexpr int joinGap = 4;
    struct Open {
        QRect box;
        int lastRow;
    };
    QList<Open> open;
    QList<QRect> done;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            if (row[x] != wanted) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && row[x] == wanted)
                ++x;
            if (x - start < minWidth)
                continue;
            const QRect run(start, y, x - start, 1);
            auto joined = std::find_if(open.begin(), open.end(), [&](const Open& region) {
                // With a gap of 4, a region last seen on row 10 still takes a run on row 14 but
                // not one on row 15. A region takes at most one run per row.
                return region.lastRow < y && region.lastRow >= y - joinGap &&
                       region.box.left() <= run.right() && run.left() <= region.box.right();
            });
            if (joined != open.end()) {
                joined->box = joined->box.united(run);
                joined->lastRow = y;
            } else {
                open.append({run, y});
            }
        }
        // Uses the same limit as the join above, so a region is closed just when no later row
        // could extend it.
        for (auto it = open.begin(); it != open.end();) {
            if (it->lastRow < y - joinGap) {
                done.append(it->box);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Regions that reach the bottom rows of the picture are still open here.
    for (const Open& region : open)
        done.append(region.box);
    done.erase(std::remove_if(done.begin(), done.end(),
                              [&](const QRect& box) { return box.height() < minHeight; }),
               done.end());
    // Regions were closed in the order of their lower edges. findLoginFields compares neighbours
    // and needs them by upper edge.
    std::sort(done.begin(), done.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return done;
}

// The condition is tested before the deadline, so it runs at least once even with a time-out of 0,
// and once more after the last pause. A slow `done` is not interrupted and can overrun the time.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int intervalMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The last pause is cut to the time left: with 30 ms to go and an interval of 100, it
        // lasts 30 ms. The minimum of 1 ms keeps the event loop turning.
        QTest::qWait(std::min<int>(intervalMs, std::max<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

// A page that never comes to rest is no failure: after the time-out `shot` simply holds the last
// good grab. A failed grab neither counts as still nor replaces the picture.
void settle(XDriver& x, const QString& window, QImage& shot) {
    waitFor(
        [&] {
            const QImage next = x.grab(window);
            const bool still = !next.isNull() && next == shot;
            if (!next.isNull())
                shot = next;
            return still;
        },
        10000, 300);
}

// Success is tested before the program's life, so a condition met just as the program ends still
// counts. A dead program ends waitFor by returning true, which is turned into a failure below.
bool XDriver::wait(const std::function<bool()>& done, int timeoutMs, int intervalMs) {
    bool gone = false;
    const bool met = waitFor(
        [&] {
            if (done())
                return true;
            gone = _alive && !_alive();
            return gone;
        },
        timeoutMs, intervalMs);
    if (gone) {
        _error = QStringLiteral("the program has ended");
        return false;
    }
    // A reason already recorded by a tool says more than "timed out", so it is kept.
    if (!met && _error.isEmpty())
        _error = QStringLiteral("timed out");
    return met;
}

std::optional<QByteArray> XDriver::run(const QString& program, const QStringList& arguments,
                                       int timeoutMs) {
    return runWithInput(program, arguments, {}, timeoutMs);
}

// The output is returned only for a normal exit with code 0. The time limit applies to the start
// and to the run separately.
std::optional<QByteArray> XDriver::runWithInput(const QString& program,
                                                const QStringList& arguments,
                                                const QByteArray& input, int timeoutMs) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), _display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        _error = program + QStringLiteral(": ") + process.errorString();
        return std::nullopt;
    }
    if (!input.isEmpty())
        process.write(input);
    // Gives the tool its end of input; one that reads standard input to the end would otherwise
    // wait for more.
    process.closeWriteChannel();
    // The event loop keeps running meanwhile: a panel in this process goes on answering.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        // The process must be gone before the QProcess is destroyed at the return.
        process.kill();
        process.waitForFinished();
        _error = program + QStringLiteral(" did not finish");
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        _error = program + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QString XDriver::findWindow(const QString& title, int timeoutMs) {
    QString found;
    // The search takes a regular expression, so the title is escaped and anchored: "Vantor
    // Hosting" does not match a window named "Vantor Hosting 2".
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    wait(
        [&] {
            // xdotool reports "no match" with a failure code; that is the "not yet" here.
            const auto out = run(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), pattern});
            // When several windows match, the first id listed is used.
            if (out)
                found = QString::fromLatin1(*out).split(QLatin1Char('\n')).value(0).trimmed();
            return !found.isEmpty();
        },
        timeoutMs, 200);
    return found;
}

std::optional<QRect> XDriver::geometry(const QString& window) {
    const auto out = run(QStringLiteral("xdotool"),
                         {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!out)
        return std::nullopt;
    QMap<QString, int> values;
    // A line such as "WIDTH=1280" splits at index 5 into the name and the number. Lines without a
    // name before "=" are skipped, and a value that is absent counts as 0.
    for (const QByteArray& line : out->split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values[QString::fromLatin1(line.left(equals))] = line.mid(equals + 1).toInt();
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                 values.value("HEIGHT"));
}

// The picture comes back on standard output, so no file is left behind. A failed grab is a null
// image, which callers have to check for.
QImage XDriver::grab(const QString& window) {
    const auto out =
        run(QStringLiteral("import"), {QStringLiteral("-window"), window, QStringLiteral("png:-")});
    return out ? QImage::fromData(*out, "PNG") : QImage();
}

bool XDriver::focus(const QString& window) {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
        .has_value();
}

// The position is relative to the window, as in a grab, so a box found by findLoginFields can be
// clicked without conversion.
bool XDriver::click(const QString& window, QPoint at) {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                window, QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                QStringLiteral("1")})
        .has_value();
}

// No window is named, so the text goes to the one with the focus: focus and click come first.
bool XDriver::typeText(const QString& text) {
    // Through standard input, so that what is typed (a password) stays off command lines.
    return runWithInput(QStringLiteral("xdotool"),
                        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QStringLiteral("--file"), QStringLiteral("-")},
                        text.toUtf8())
        .has_value();
}

bool XDriver::key(const QString& keysym) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), keysym}).has_value();
}

// Takes the id as decimal text, as findWindow returns it. Success means that the server accepted
// the message, not that the window has closed.
bool XDriver::close(const QString& window) {
    bool ok = false;
    const xcb_window_t id = window.toUInt(&ok);
    if (!ok) {
        _error = QStringLiteral("not a window id: ") + window;
        return false;
    }
    xcb_connection_t* connection = xcb_connect(_display.toLocal8Bit().constData(), nullptr);
    // xcb_connect reports failure through the connection object, not with a null pointer, and even
    // a failed connection has to be released.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        _error = QStringLiteral("cannot connect to display ") + _display;
        return false;
    }
    const auto atom = [connection](const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        // The reply is allocated by XCB and freed here. No reply gives XCB_ATOM_NONE.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has taken the request before the connection goes: a request
    // still in flight when the client disconnects may be dropped.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* failure = xcb_request_check(connection, cookie);
    ok = failure == nullptr;
    std::free(failure);
    xcb_disconnect(connection);
    if (!ok)
        _error = QStringLiteral("cannot send the close request");
    return ok;
}

// Relies on the order from fillRegions, in which the upper box, the user name, comes first. Left
// edges at 400 and 404 still pair up, 400 and 405 do not. A single box, as on a form with one
// field, gives nothing.
std::optional<LoginFields> findLoginFields(const QImage& shot, QRgb fieldFill) {
    const QList<QRect> regions = fillRegions(shot, fieldFill);
    // Two fields of one width, one under the other, in the same column.
    for (int i = 0; i + 1 < regions.size(); ++i) {
        const QRect& user = regions[i];
        const QRect& password = regions[i + 1];
        if (std::abs(user.left() - password.left()) <= 4 &&
            std::abs(user.width() - password.width()) <= 4 && password.top() > user.bottom())
            return LoginFields{user, password};
    }
    return std::nullopt;
}

// The result of the wait is not needed, since empty `fields` says the same; `shot` then still
// shows what was there instead.
LoginForm waitForLoginForm(XDriver& x, const QString& window, QRgb fieldFill, int timeoutMs) {
    LoginForm form;
    x.wait(
        [&] {
            form.shot = x.grab(window);
            form.fields = findLoginFields(form.shot, fieldFill);
            return form.fields.has_value();
        },
        timeoutMs, 200);
    return form;
}

} // namespace e2e
