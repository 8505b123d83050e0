// vantor-signin: signs in through a running VantorHosting window on $DISPLAY and saves pictures
// of the sign-in page and of the signed-in frame. The password comes on standard input, so that it
// stays off command lines. Used by `./dev run` when there is no display of one's own.
//
//   vantor-signin --user NAME --sign-in-shot FILE --signed-in-shot FILE [--close] < password
//   vantor-signin --key --sign-in-shot FILE --signed-in-shot FILE [--close] < key

#include "theme.h"
#include "x_driver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "vantor-signin: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOptions({
        {QStringLiteral("user"), QStringLiteral("User name to sign in with."),
         QStringLiteral("NAME")},
        {QStringLiteral("sign-in-shot"), QStringLiteral("Picture of the sign-in page."),
         QStringLiteral("FILE")},
        {QStringLiteral("signed-in-shot"), QStringLiteral("Picture of the signed-in frame."),
         QStringLiteral("FILE")},
        {QStringLiteral("close"), QStringLiteral("Close the window at the end.")},
        {QStringLiteral("key"),
         QStringLiteral("Sign in with the API key on standard input instead of a password.")},
        {QStringLiteral("watch-pid"), QStringLiteral("Stop waiting once this process has ended."),
         QStringLiteral("PID")},
        {QStringLiteral("timeout"), QStringLiteral("Seconds to wait for each step (60)."),
         QStringLiteral("SECONDS"), QStringLiteral("60")},
    });
    options.process(application);
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return fail(QStringLiteral("DISPLAY is not set"));
    const bool withKey = options.isSet("key");
    if ((!withKey && !options.isSet("user")) || !options.isSet("sign-in-shot") ||
        !options.isSet("signed-in-shot"))
        return fail(QStringLiteral("--user (or --key), --sign-in-shot and --signed-in-shot are "
                                   "needed"));
    const int timeoutMs = options.value("timeout").toInt() * 1000;
    const QString password = QTextStream(stdin).readLine();

    e2e::XDriver x(display);
    if (options.isSet("watch-pid")) {
        const pid_t pid = options.value("watch-pid").toInt();
        x.setAlive([pid] { return ::kill(pid, 0) == 0 || errno == EPERM; });
    }
    const QString window = x.findWindow(QStringLiteral("Vantor Hosting"), timeoutMs);
    if (window.isEmpty())
        return fail(QStringLiteral("no window \"Vantor Hosting\" appeared: ") + x.error());

    const QRgb fill = palette::fieldFill().rgb();
    const e2e::LoginForm form = e2e::waitForLoginForm(x, window, fill, timeoutMs);
    QImage shot = form.shot;
    const std::optional<e2e::LoginFields>& fields = form.fields;
    if (!form.shot.isNull())
        form.shot.save(options.value("sign-in-shot"));
    if (!fields)
        return fail(QStringLiteral("the sign-in page did not appear (") + x.error() +
                    QStringLiteral("); see ") + options.value("sign-in-shot"));

    if (withKey) {
        // From the password field the keyboard reaches the button, then the link to the key
        // form; the key form puts the focus in its field.
        if (!x.focus(window) || !x.click(window, fields->password.center()) ||
            !x.key(QStringLiteral("Tab")) || !x.key(QStringLiteral("Tab")) ||
            !x.key(QStringLiteral("space")))
            return fail(x.error());
        // The key form has one field where the password form had two.
        const bool keyForm = x.wait(
            [&] {
                shot = x.grab(window);
                return !shot.isNull() && !e2e::findLoginFields(shot, fill) &&
                       !e2e::fillRegions(shot, fill).isEmpty();
            },
            timeoutMs, 200);
        if (!keyForm)
            return fail(QStringLiteral("the key form did not appear"));
        if (!x.typeText(password) || !x.key(QStringLiteral("Return")))
            return fail(x.error());
    } else if (!x.focus(window) || !x.click(window, fields->user.center()) ||
               !x.typeText(options.value("user")) || !x.click(window, fields->password.center()) ||
               !x.typeText(password) || !x.key(QStringLiteral("Return"))) {
        return fail(x.error());
    }

    const bool signedIn = x.wait(
        [&] {
            shot = x.grab(window);
            return !shot.isNull() && !e2e::findLoginFields(shot, fill);
        },
        timeoutMs, 200);
    if (signedIn) {
        // Let the first page finish loading.
        e2e::settle(x, window, shot);
    }
    if (!shot.isNull())
        shot.save(options.value("signed-in-shot"));
    if (options.isSet("close") && !x.close(window))
        return fail(x.error());
    if (!signedIn)
        return fail(QStringLiteral("still on the sign-in page after Enter (") + x.error() +
                    QStringLiteral("); see ") + options.value("signed-in-shot"));
    return 0;
}
