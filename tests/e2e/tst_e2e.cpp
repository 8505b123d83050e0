// End to end: the built VantorHosting bundle on a virtual X display against the panel simulator,
// signed in through the real window with the keyboard and the mouse, as a person would.

#include "panel_sim.h"
#include "theme.h"
#include "x_driver.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using e2e::XDriver;

namespace {

// Without VANTOR_TEST_ARTIFACTS the pictures go to the temporary directory. The folder is made on
// demand; if that fails, it shows when saveShot cannot write its file.
QString artifact(const QString& name) {
    const QString folder = qEnvironmentVariable("VANTOR_TEST_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// Asks first and forces later: terminate gives the process 10 s to end by itself, then kill ends
// it and the last wait collects it. A process that has already ended is left alone, so this also
// works as cleanup after a test that closed the program itself.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

// One Xvfb serves the whole class: initTestCase starts it and fills in the display name, and
// cleanupTestCase stops it.
class TestEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips the tests of the class, so a machine without Xvfb reports no failure. A
    // missing xdotool or import does fail, because the display alone is not enough to drive the
    // window.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed (./dev installs it): no display to run the window on");
        for (const char* tool : {"xdotool", "import"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed; ./dev installs it")
                                    .arg(QString::fromLatin1(tool))));
        }
        // Xvfb picks a free display itself and names it on the descriptor given.
        _xvfb.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1600x900x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY2(_xvfb.waitForStarted(), qPrintable(_xvfb.errorString()));
        // An Xvfb that dies early also ends this wait, so the failure comes at once with its error
        // output instead of after 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(_xvfb.canReadLine() || _xvfb.state() == QProcess::NotRunning,
                                 30000);
        // A line "99" with its line break becomes the display name ":99". An empty line means that
        // no display was opened.
        const QByteArray number = _xvfb.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), _xvfb.readAllStandardError().constData());
        _display = QStringLiteral(":") + QString::fromLatin1(number);
    }

    void cleanupTestCase() { stop(_xvfb); }

    void signInThroughTheWindow() {
        // Declared before the host process, so that it is destroyed after it: the panel still
        // answers while the program is being stopped.
        PanelSim panel;
        QVERIFY(panel.start());
        QTemporaryDir profile;
        QVERIFY(profile.isValid());

        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), _display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("VANTOR_PANEL_URL"), panel.url().toString());
        // A fresh profile: no stored session, nothing of the user's touched.
        environment.insert(QStringLiteral("HOME"), profile.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), profile.filePath("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.filePath("config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile.filePath("cache"));
        // No session bus: nothing reaches the user's own credential store.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + profile.filePath("no-session-bus"));
        host.setProcessEnvironment(environment);
        // The program's error output goes straight to the test's own, where it can explain a
        // failure.
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QStringLiteral(HOST_PATH));
        QVERIFY2(host.waitForStarted(), qPrintable(host.errorString()));
        // A failed QVERIFY returns from the function, and this guard still stops the program then.
        // It is declared after host, so it runs while the QProcess still exists.
        const auto cleanup = qScopeGuard([&] { stop(host); });

        XDriver x(_display);
        x.setAlive([&host] { return host.state() != QProcess::NotRunning; });
        const QString window = x.findWindow(QStringLiteral("Vantor Hosting"), 60000);
        QVERIFY2(!window.isEmpty(), qPrintable(x.error()));
        // The test starts no window manager, so the place and size are those the window asked for
        // itself.
        QCOMPARE(x.geometry(window), std::optional<QRect>(QRect(10, 10, 1280, 720)));

        // No stored session: start-up ends on the sign-in page.
        const QRgb fill = palette::fieldFill().rgb();
        const e2e::LoginForm form = e2e::waitForLoginForm(x, window, fill, 60000);
        QImage shot = form.shot;
        const std::optional<e2e::LoginFields>& fields = form.fields;
        // Saved before the check below, so that a failed run leaves a picture of what was on
        // screen instead of the form.
        const QString signInShot = saveShot(form.shot, "e2e-sign-in.png");
        QVERIFY2(fields.has_value(),
                 qPrintable(x.error() + QStringLiteral(": no sign-in form; see ") + signInShot));

        // Keys go to whichever window has the focus, and there is no window manager here to hand
        // it over.
        QVERIFY2(x.focus(window), qPrintable(x.error()));
        QVERIFY2(x.click(window, fields->user.center()), qPrintable(x.error()));
        QVERIFY2(x.typeText(panel.demoUser()), qPrintable(x.error()));
        QVERIFY2(x.click(window, fields->password.center()), qPrintable(x.error()));
        QVERIFY2(x.typeText(panel.demoPassword()), qPrintable(x.error()));
        QVERIFY2(x.key(QStringLiteral("Return")), qPrintable(x.error()));

        // What was typed went over the wire, and the signed-in start (the server list) followed.
        const auto indexOf = [&panel](const QByteArray& method, const QString& path, int from) {
            // The search includes index `from` itself and gives -1 when nothing matches, so
            // callers test for >= 0.
            const QList<SimRequest> requests = panel.requests();
            for (int i = from; i < requests.size(); ++i) {
                if (requests[i].method == method && requests[i].path == path)
                    return i;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(indexOf("POST", "/auth/login", 0) >= 0, 30000);
        const int login = indexOf("POST", "/auth/login", 0);
        const QJsonObject sent = QJsonDocument::fromJson(panel.requests()[login].body).object();
        QCOMPARE(sent["user"].toString(), panel.demoUser());
        // A failed QVERIFY prints the expression, where QCOMPARE would print the password itself.
        QVERIFY(sent["password"].toString() == panel.demoPassword());
        // Searched from the login onwards, so a server list asked for before signing in does not
        // count.
        QTRY_VERIFY_WITH_TIMEOUT(indexOf("GET", "/api/client", login) >= 0, 30000);

        // The signed-in frame replaced the form on screen.
        const bool formGone = x.wait(
            [&] {
                shot = x.grab(window);
                // An empty grab has no fields either, so without the null check a failed grab
                // would pass for a form that has gone.
                return !shot.isNull() && !e2e::findLoginFields(shot, fill);
            },
            30000, 200);
        if (formGone)
            e2e::settle(x, window, shot);
        const QString signedInShot = saveShot(shot, "e2e-signed-in.png");
        QVERIFY2(formGone,
                 qPrintable(x.error() + QStringLiteral(": the sign-in form stayed; see ") +
                            signedInShot));
        qInfo("sign-in page: %s, signed-in frame: %s", qPrintable(signInShot),
              qPrintable(signedInShot));

        // Closing the window ends the program normally.
        QVERIFY2(x.close(window), qPrintable(x.error()));
        QTRY_VERIFY_WITH_TIMEOUT(host.state() == QProcess::NotRunning, 30000);
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }

private:
    // The result is meant for messages: the path of the picture, or a placeholder when there was
    // nothing to save or saving failed.
    static QString saveShot(const QImage& shot, const char* name) {
        const QString path = artifact(QString::fromLatin1(name));
        if (shot.isNull() || !shot.save(path))
            return QStringLiteral("(no picture)");
        return path;
    }

    QProcess _xvfb;
    QString _display;
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
