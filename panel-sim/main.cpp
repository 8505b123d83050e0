// panel-sim: the simulated panel on 127.0.0.1, for trying the client by hand and for the
// end-to-end tests. Its first line of output names its URL and the demo sign-in.

#include "panel_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// The command line wins over the environment. Presence counts, not content: a variable set to
// nothing still gives an engaged value, and nullopt is left for cases where neither source was
// used.
std::optional<QString> setting(const QCommandLineParser& args, const QString& option,
                               const char* env) {
    if (args.isSet(option)) {
        return args.value(option);
    }
    if (qEnvironmentVariableIsSet(env)) {
        return qEnvironmentVariable(env);
    }
    return std::nullopt;
}

// Clears *ok on a bad value but never sets it to true, so one flag collects the outcome of many
// calls and each bad option gets its own message. The fallback is returned unchecked, which lets a
// caller use a negative one.
int number(const QCommandLineParser& args, const QString& option, int fallback, bool* ok) {
    if (!args.isSet(option)) {
        return fallback;
    }
    bool good = false;
    // toInt also fails on numbers too large for an int, so they are reported in the same way as
    // text.
    const int n = args.value(option).toInt(&good);
    if (!good || n < 0) {
        std::fprintf(stderr, "panel-sim: --%s needs a whole number, not \"%s\"\n",
                     qUtf8Printable(option), qUtf8Printable(args.value(option)));
        *ok = false;
    }
    return n;
}

} // namespace

// Exits with 2 for bad arguments and with 1 when the simulator cannot be built or cannot listen;
// otherwise the event loop's result is returned. The simulator is built and started before it is
// tuned, because the flood and crash options look up servers in it.
int main(int argc, char** argv) {
    // Comes first because the parser's process() takes the arguments from it and the timers need
    // its event loop. It is also declared before the simulator, so it is destroyed after it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("panel-sim"));

    QCommandLineParser args;
    args.setApplicationDescription(
        QStringLiteral("The Vantor panel simulator: the panel's HTTP API and console sockets on "
                       "127.0.0.1, with demo data."));
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("port"), QStringLiteral("HTTP port (default: a free one)."),
         QStringLiteral("N")},
        {QStringLiteral("socket-port"),
         QStringLiteral("Console socket port (default: a free one)."), QStringLiteral("N")},
        {QStringLiteral("seed"), QStringLiteral("Seed file (default: the built-in demo data)."),
         QStringLiteral("FILE")},
        {QStringLiteral("servers"),
         QStringLiteral("Give the demo account N servers (the seeded dozen, then copies), all on "
                        "the first page of the list."),
         QStringLiteral("N")},
        {QStringLiteral("page-size"),
         QStringLiteral("Servers per page of the server list (default 50, or --servers)."),
         QStringLiteral("N")},
        {QStringLiteral("user"),
         QStringLiteral("Demo user name (or env VANTOR_SIM_USER; default from the seed)."),
         QStringLiteral("NAME")},
        {QStringLiteral("email"),
         QStringLiteral("Demo e-mail address (or env VANTOR_SIM_EMAIL; default from the seed)."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("password"),
         QStringLiteral("Demo password (or env VANTOR_SIM_PASSWORD; default from the seed)."),
         QStringLiteral("PASSWORD")},
        {QStringLiteral("token-lifetime"),
         QStringLiteral("Console token lifetime in seconds (default 600)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("delay"), QStringLiteral("Delay every answer by MS milliseconds."),
         QStringLiteral("MS")},
        {QStringLiteral("flood"),
         QStringLiteral("Flood a server's console: IDENTIFIER:LINES_PER_SECOND (repeatable)."),
         QStringLiteral("ID:RATE")},
        {QStringLiteral("crash"),
         QStringLiteral("Crash a server every SECONDS while it runs (exit code 1), as a game that "
                        "dies would: IDENTIFIER:SECONDS (repeatable)."),
         QStringLiteral("ID:SECONDS")},
        {QStringLiteral("upload-limit"),
         QStringLiteral("The node's upload limit per file in MB (default 100)."),
         QStringLiteral("MB")},
        {QStringLiteral("fast"),
         QStringLiteral("Short timings: power changes, backups and installs in a moment.")},
        {QStringLiteral("no-origin-check"),
         QStringLiteral("Accept console sockets from any Origin.")},
        {QStringLiteral("captcha"),
         QStringLiteral("Captcha on, as on real panels: every password sign-in answers 400 "
                        "\"Failed to validate reCAPTCHA data.\" (sign in with the printed API "
                        "key instead).")},
        {QStringLiteral("two-factor"),
         QStringLiteral("Add the account totp-demo (the demo password) with two-factor sign-in: "
                        "code 246810, recovery code recover-demo-0001.")},
        {QStringLiteral("fleet"),
         QStringLiteral("Add the account fleet-demo (the demo password) with 60 servers: two "
                        "pages of the server list.")},
        {QStringLiteral("subuser"),
         QStringLiteral("Add the account crew-demo (the demo password), a subuser of two of the "
                        "demo account's servers with fewer permissions than the owner.")},
        {QStringLiteral("no-registration"),
         QStringLiteral("No registration, as on real panels: POST /auth/register answers 405.")},
        {QStringLiteral("session-minutes"),
         QStringLiteral("Minutes a session lives without use (default 120)."),
         QStringLiteral("MINUTES")},
    });
    // The setter replaces the text, so the description from above is read back and extended.
    args.setApplicationDescription(
        args.applicationDescription() +
        QStringLiteral("\n\nClient API keys are always accepted as \"Authorization: Bearer "
                       "<key>\" on /api/client; the demo account's key is printed at start, and "
                       "keys made on the Account page work too."));
    // Handles --help and unknown options itself by printing and ending the process, so nothing
    // below runs in those cases.
    args.process(app);

    bool ok = true;
    PanelSim::Options options;
    options.seedFile = args.value(QStringLiteral("seed"));
    options.username = setting(args, QStringLiteral("user"), "VANTOR_SIM_USER");
    options.email = setting(args, QStringLiteral("email"), "VANTOR_SIM_EMAIL");
    options.password = setting(args, QStringLiteral("password"), "VANTOR_SIM_PASSWORD");
    // number() refuses a negative value that was typed, so -1 can only mean that the option is
    // absent, and 0 remains a count the user can ask for.
    options.servers = number(args, QStringLiteral("servers"), -1, &ok);
    options.checkOrigin = !args.isSet(QStringLiteral("no-origin-check"));
    options.captcha = args.isSet(QStringLiteral("captcha"));
    options.registration = !args.isSet(QStringLiteral("no-registration"));
    options.twoFactorAccount = args.isSet(QStringLiteral("two-factor"));
    options.fleetAccount = args.isSet(QStringLiteral("fleet"));
    options.subuserAccount = args.isSet(QStringLiteral("subuser"));
    const int sessionMinutes = number(args, QStringLiteral("session-minutes"), 120, &ok);
    const int port = number(args, QStringLiteral("port"), 0, &ok);
    const int socketPort = number(args, QStringLiteral("socket-port"), 0, &ok);
    const int pageSize = number(args, QStringLiteral("page-size"), 50, &ok);
    const int tokenSeconds = number(args, QStringLiteral("token-lifetime"), 600, &ok);
    const int delay = number(args, QStringLiteral("delay"), 0, &ok);
    const int uploadLimit = number(args, QStringLiteral("upload-limit"), 100, &ok);
    // Checked after all the numbers are read, so one run reports every bad one. The port bound
    // matters because the casts to quint16 below would wrap: 65536 would become 0, which asks for
    // a free port.
    if (!ok || port > 65535 || socketPort > 65535) {
        return 2;
    }

    // Declared outside the try block so that the simulator lives until main returns; only its
    // construction is guarded.
    std::unique_ptr<PanelSim> sim;
    try {
        sim = std::make_unique<PanelSim>(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "panel-sim: %s\n", e.what());
        return 1;
    }
    if (!sim->start(quint16(port), quint16(socketPort))) {
        std::fprintf(stderr, "panel-sim: cannot listen on 127.0.0.1 (port %d or %d taken?)\n", port,
                     socketPort);
        return 1;
    }
    sim->setRecording(false);
    // The fallback of 50 is not passed on when the option is absent. The help text names --servers
    // as another source of the page size, and an unconditional call would overwrite it.
    if (args.isSet(QStringLiteral("page-size"))) {
        sim->setServerPageSize(pageSize);
    }
    sim->setDelay(delay);
    sim->setSessionLifetime(sessionMinutes);
    sim->state().setUploadLimitMb(uploadLimit);
    // The second value is half the lifetime, capped at one minute: 600 seconds give 600000 and
    // 60000, while 30 seconds give 30000 and 15000. The cap takes effect from 120 seconds on.
    // Widening to qint64 before multiplying keeps large lifetimes from overflowing an int.
    sim->setTokenLifetime(qint64(tokenSeconds) * 1000,
                          std::min<qint64>(60'000, qint64(tokenSeconds) * 500));
    if (args.isSet(QStringLiteral("fast"))) {
        // The local variable has the same name as the namespace, but a name before "::" is looked
        // up only among namespaces and types, so this still finds the type. The reference makes
        // the assignments act on the simulator's own timings; a copy would lose them.
        sim::Timings& t = sim->timings();
        t.startMs = 1200;
        t.stopMs = 600;
        t.backupMs = 800;
        t.installLineMs = 80;
    }
    // values() returns each occurrence of the option, which is what makes it repeatable. A bad one
    // ends the program, even if earlier ones were already applied.
    for (const QString& floodArg : args.values(QStringLiteral("flood"))) {
        const QStringList parts = floodArg.split(QLatin1Char(':'));
        bool rateOk = false;
        // value(1) gives an empty string when there is no colon, where at(1) would be out of
        // range. The conversion then fails and the check below refuses the argument; "abc:5:7" is
        // refused for having three parts.
        const int rate = parts.value(1).toInt(&rateOk);
        if (parts.size() != 2 || !rateOk || rate <= 0 || !sim->server(parts.at(0))) {
            std::fprintf(stderr,
                         "panel-sim: --flood needs IDENTIFIER:LINES_PER_SECOND of a "
                         "known server, not \"%s\"\n",
                         qUtf8Printable(floodArg));
            return 2;
        }
        sim->flood(parts.at(0), rate);
    }
    for (const QString& crashArg : args.values(QStringLiteral("crash"))) {
        const QStringList parts = crashArg.split(QLatin1Char(':'));
        bool secondsOk = false;
        const int seconds = parts.value(1).toInt(&secondsOk);
        // Zero is refused along with negative numbers: a timer with interval 0 would fire on every
        // pass of the event loop.
        if (parts.size() != 2 || !secondsOk || seconds <= 0 || !sim->server(parts.at(0))) {
            std::fprintf(stderr,
                         "panel-sim: --crash needs IDENTIFIER:SECONDS of a known server, not "
                         "\"%s\"\n",
                         qUtf8Printable(crashArg));
            return 2;
        }
        // The simulator is both the timer's parent and the context of the connection, so the raw
        // pointer in the lambda is not used after the simulator is gone. The identifier is
        // captured by value because parts ends with this turn of the loop. The timer repeats: 30
        // seconds means a call every 30000 ms.
        auto* timer = new QTimer(sim.get());
        QObject::connect(timer, &QTimer::timeout, sim.get(),
                         [raw = sim.get(), id = parts.at(0)] { raw->crash(id); });
        timer->start(seconds * 1000);
    }

    // The seed's demo password is public demo data; one given by the user is not echoed.
    const QString password =
        options.password ? QStringLiteral("(the password you gave)") : sim->demoPassword();
    // Printed only after start(), since with port 0 the real port is not known earlier.
    std::printf("Vantor panel simulator on %s — sign in as %s / %s\n",
                qUtf8Printable(sim->url().toString()), qUtf8Printable(sim->demoUser()),
                qUtf8Printable(password));
    std::printf("Console sockets on %s; %d servers; Ctrl+C stops.\n",
                qUtf8Printable(sim->socketUrl().toString()),
                int(sim->state().serversOf(sim->state().demoAccount()->id).size()));
    // A demo key of a throw-away simulator, made for pasting into the sign-in page.
    std::printf("Demo API key: %s\n", qUtf8Printable(sim->demoKey()));
    if (options.captcha) {
        std::printf("Captcha is on: password sign-in is refused; sign in with the API key.\n");
    }
    if (options.twoFactorAccount) {
        std::printf("Two-factor account: %s / %s, code %s (recovery code %s)\n",
                    PanelSim::kTwoFactorUser, qUtf8Printable(password), PanelSim::kTwoFactorCode,
                    PanelSim::kRecoveryCode);
    }
    if (options.fleetAccount) {
        std::printf("Account with %d servers: %s / %s\n", PanelSim::kFleetServers,
                    PanelSim::kFleetUser, qUtf8Printable(password));
    }
    if (options.subuserAccount) {
        std::printf("Subuser account: %s / %s\n", PanelSim::kSubuserUser, qUtf8Printable(password));
    }
    // When stdout is a pipe it is usually buffered in full, and exec() blocks from here on.
    // Without the flush, a test waiting for the first line could wait for as long as the simulator
    // runs.
    std::fflush(stdout);
    return app.exec();
}
