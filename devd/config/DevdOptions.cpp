/*
 * Turns the command line into DevdOptions, or into a text to print and an exit code. parseOptions
 * declares every option on a QCommandLineParser, answers help and then version before anything
 * else, and refuses positional arguments. It then checks each value in turn and returns at the
 * first bad one through bad() with exit code 2. addFailure parses each repeatable --fail rule into
 * the failures map, and effectiveDataDir derives the data folder afterwards from the parsed paths.
 */
#include "DevdOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace brevant::devd {

// Example: configPath /opt/x/cfg.json with no dataDir gives /opt/x, or /opt/x/devd-data with
// simulate. An explicit dataDir is made absolute against the working folder.
QString DevdOptions::effectiveDataDir() const {
    if (!dataDir.isEmpty())
        return QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    const QDir beside = QFileInfo(configPath).absoluteDir();
    return QDir::cleanPath(simulate ? beside.filePath(QStringLiteral("devd-data")) : beside.absolutePath());
}

namespace {

// Exit code 2 marks a usage error. Help and version leave with 0.
OptionsExit bad(const QString& text) {
    return {QStringLiteral("brevant-devd: ") + text, 2};
}

// "/api/status=500" or "status=503": the path is normalised to start with "/".
bool addFailure(DevdOptions& options, const QString& rule) {
    // lastIndexOf splits at the last '=', so "/api/a=b=404" gives the path "/api/a=b" and status
    // 404. eq <= 0 refuses a rule with no '=' (-1) and one with an empty path (0).
    const qsizetype eq = rule.lastIndexOf(u'=');
    if (eq <= 0)
        return false;
    QString path = rule.left(eq);
    bool ok = false;
    const int status = rule.mid(eq + 1).toInt(&ok);
    if (!ok || status < 100 || status > 599)
        return false;
    // Example: "status=503" is stored as "/status" → 503.
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    // A later rule for the same path replaces the earlier status.
    options.failures.insert(path, status);
    return true;
}

} // namespace

ParsedOptions parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The daemon of Kelvask Brevant: it runs the local web-development stack (Apache, Nginx, MariaDB, "
        "PHP-FPM, PM2, the mail catcher, Redis) as private instances and serves its API on loopback."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    // The default "19400" means the port value is always present, so the check below runs even
    // without --port.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("19400"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("The configuration file with the token."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("The daemon's folder: www, data, logs, conf, bin, state (default: the config's folder; "
                       "devd-data beside it with --simulate)."),
        QStringLiteral("PATH"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
                                   QStringLiteral("Answer every request N ms late."), QStringLiteral("N"));
    const QCommandLineOption fail(QStringLiteral("fail"),
                                  QStringLiteral("Answer PATH with STATUS (repeatable)."),
                                  QStringLiteral("PATH=STATUS"));
    const QCommandLineOption closeWs(QStringLiteral("close-ws-after"),
                                     QStringLiteral("Close every WebSocket S seconds after it opened."),
                                     QStringLiteral("S"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Do not log requests."));
    const QCommandLineOption idle(
        QStringLiteral("idle-timeout"),
        QStringLiteral("End a connection that has not sent a whole request within S seconds (default 30)."),
        QStringLiteral("S"));
    const QCommandLineOption figures(
        QStringLiteral("figures"),
        QStringLiteral("Host figures: real (default), still (the same on every reply) or changing (CPU and "
                       "memory use change on every reply)."),
        QStringLiteral("MODE"));
    const QCommandLineOption owner(
        QStringLiteral("owner"),
        QStringLiteral("The desktop user who owns the stack: the configuration file is theirs (mode 0600) and, run as "
                       "root, every program of the stack runs as this user."),
        QStringLiteral("USER"));
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Run no program: the services are a state machine (for screenshots and tests)."));
    const QCommandLineOption npm(QStringLiteral("npm-dir"),
                                 QStringLiteral("The node_modules folder holding maildev and pm2."),
                                 QStringLiteral("PATH"));
    parser.addOptions(
        {help, version, port, config, dataDir, delay, fail, closeWs, quiet, idle, figures, owner, simulate, npm});

    if (!parser.parse(arguments))
        return bad(parser.errorText());
    // Help is answered before version and before the positional check, so --help with a stray
    // argument still prints help.
    if (parser.isSet(help))
        return OptionsExit{parser.helpText(), 0};
    if (parser.isSet(version))
        return OptionsExit{QStringLiteral("brevant-devd " BREVANT_DEVD_VERSION), 0};
    if (!parser.positionalArguments().isEmpty())
        return bad(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().front()));

    DevdOptions options;
    options.simulate = parser.isSet(simulate);
    options.npmModules = parser.value(npm);
    bool ok = false;
    // Example: "70000" passes toUInt but fails the range check. "-1" and "abc" fail toUInt.
    const uint p = parser.value(port).toUInt(&ok);
    if (!ok || p > 65535)
        return bad(QStringLiteral("--port wants a number from 0 to 65535"));
    options.port = static_cast<quint16>(p);
    if (parser.isSet(config)) {
        // isSet is true for "--config=", so the empty value is refused explicitly rather than
        // overwriting the default path.
        if (parser.value(config).isEmpty())
            return bad(QStringLiteral("--config wants a path"));
        options.configPath = parser.value(config);
    }
    if (parser.isSet(dataDir)) {
        if (parser.value(dataDir).isEmpty())
            return bad(QStringLiteral("--data-dir wants a path"));
        options.dataDir = parser.value(dataDir);
    }
    if (parser.isSet(delay)) {
        const int ms = parser.value(delay).toInt(&ok);
        if (!ok || ms < 0)
            return bad(QStringLiteral("--delay-ms wants a number of milliseconds"));
        options.delay = std::chrono::milliseconds(ms);
    }
    for (const QString& rule : parser.values(fail)) {
        if (!addFailure(options, rule))
            return bad(
                QStringLiteral("--fail wants PATH=STATUS with a status from 100 to 599, not %1").arg(rule));
    }
    if (parser.isSet(closeWs)) {
        const double seconds = parser.value(closeWs).toDouble(&ok);
        // isfinite refuses infinities and NaN. Zero is allowed; seconds are rounded to
        // milliseconds, so 1.5 gives 1500 ms.
        if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
            return bad(QStringLiteral("--close-ws-after wants a number of seconds"));
        options.closeWebSocketsAfter = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    options.logRequests = !parser.isSet(quiet);
    if (parser.isSet(idle)) {
        const double seconds = parser.value(idle).toDouble(&ok);
        // The lower bound 0.05 keeps the timeout at 50 ms or more after rounding.
        if (!ok || !std::isfinite(seconds) || seconds < 0.05 || seconds > 86400)
            return bad(QStringLiteral("--idle-timeout wants a number of seconds from 0.05 to 86400"));
        options.idleTimeout = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    // Without --figures the struct's default, Real, stays.
    if (parser.isSet(figures)) {
        const QString mode = parser.value(figures);
        if (mode == QLatin1StringView("real"))
            options.figures = FigureMode::Real;
        else if (mode == QLatin1StringView("still"))
            options.figures = FigureMode::Still;
        else if (mode == QLatin1StringView("changing"))
            options.figures = FigureMode::Changing;
        else
            return bad(QStringLiteral("--figures wants real, still or changing, not %1").arg(mode));
    }
    if (parser.isSet(owner)) {
        // lookUpUser accepts a name or a numeric uid. An unknown one leaves owner empty and ends
        // the run with exit code 2.
        options.owner = lookUpUser(parser.value(owner));
        if (!options.owner)
            return bad(QStringLiteral("--owner: there is no user %1").arg(parser.value(owner)));
    }
    // sudoUser is not set here; parsing leaves it empty.
    return options;
}

} // namespace brevant::devd
