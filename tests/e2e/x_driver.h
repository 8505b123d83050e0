#pragma once

// Drives a real window on an X display from outside, as a person would: finds it by title, grabs
// its picture, clicks, types, closes it. The X tools (xdotool, ImageMagick's import) do the work;
// closing goes through the window manager's protocol, which needs no window manager to be running.

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace e2e {

// Boxes of the areas painted in exactly `fill`, top to bottom: runs of at least `minWidth` such
// pixels on one row, stacked over at least `minHeight` rows that start at the same column.
QList<QRect> fillRegions(const QImage& image, QRgb fill, int minWidth = 120, int minHeight = 20);

// Polls `done` every `intervalMs` while the event loop keeps running, for up to `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int intervalMs = 100);

class XDriver;

// Lets a page finish what it loads: grabs `window` until two pictures in a row are the same
// (up to 10 s); `shot` holds the last picture.
void settle(XDriver& x, const QString& window, QImage& shot);

class XDriver {
public:
    explicit XDriver(QString display) : _display(std::move(display)) {}

    QString display() const { return _display; }
    // The last failure, for messages.
    QString error() const { return _error; }

    // Waits stop early once this says the program under test has gone.
    void setAlive(std::function<bool()> alive) { _alive = std::move(alive); }
    // waitFor, unless the program has gone.
    bool wait(const std::function<bool()>& done, int timeoutMs, int intervalMs = 100);

    // Runs an X tool against the display; its standard output, or nothing when it failed.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                  int timeoutMs = 30000);
    std::optional<QByteArray> runWithInput(const QString& program, const QStringList& arguments,
                                           const QByteArray& input, int timeoutMs = 30000);

    // The id of the visible window with exactly this title, or "" after the time-out.
    QString findWindow(const QString& title, int timeoutMs);
    // The window's outer position and size, as the X server has it.
    std::optional<QRect> geometry(const QString& window);
    QImage grab(const QString& window);
    bool focus(const QString& window);
    bool click(const QString& window, QPoint at);
    bool typeText(const QString& text);
    bool key(const QString& keysym);
    // Asks the window to close, as the close button of a window manager does.
    bool close(const QString& window);

private:
    QString _display;
    QString _error;
    std::function<bool()> _alive;
};

// The sign-in form as seen on screen: the two fields (user, then password) found by their fill.
struct LoginFields {
    QRect user;
    QRect password;
};
std::optional<LoginFields> findLoginFields(const QImage& shot, QRgb fieldFill);

// Grabs `window` until the sign-in form shows (or the time is up): the last grab and the fields.
struct LoginForm {
    QImage shot;
    std::optional<LoginFields> fields;
};
LoginForm waitForLoginForm(XDriver& x, const QString& window, QRgb fieldFill, int timeoutMs);

} // namespace e2e
