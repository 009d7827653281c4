// brevant-devd: the daemon of Kelvask Brevant. Serves the daemon's API on loopback and runs the
// stack's programs as private instances (or simulates them with --simulate).

#include "ChildWatch.h"
#include "DevdOptions.h"
#include "Server.h"
#include "ShutdownSignal.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <QCoroTask>

#include <cstdio>

namespace {

QCoro::Task<void> stopThenQuit(brevant::devd::Server* server) {
    co_await server->shutdown();
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    // No plugins: the daemon needs none, and the WebSocket code would otherwise load the TLS
    // backend and initialise OpenSSL for every connection's settings (3.5 MiB resident, unused:
    // the daemon serves plain loopback).
    QCoreApplication::setLibraryPaths({});
    QLoggingCategory::setFilterRules(QStringLiteral("qt.network.ssl.warning=false"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevant-devd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVANT_DEVD_VERSION));

    const brevant::devd::ParsedOptions parsed = brevant::devd::parseOptions(QCoreApplication::arguments());
    if (const auto* exit = std::get_if<brevant::devd::OptionsExit>(&parsed)) {
        std::fprintf(exit->exitCode == 0 ? stdout : stderr, "%s\n", qPrintable(exit->text));
        return exit->exitCode;
    }

    brevant::devd::DevdOptions options = std::get<brevant::devd::DevdOptions>(parsed);
    // Run through sudo, the configuration file goes to the user who asked (see --owner).
    options.sudoUser = brevant::devd::sudoInvoker(qgetenv("SUDO_UID"), qgetenv("SUDO_GID"));
    // Helpers a service detaches (PM2's daemon, say) come back to us rather than to init, and
    // every child is reaped here.
    if (!options.simulate)
        brevant::devd::ChildWatch::becomeSubreaper();

    brevant::devd::Server server(std::move(options));
    QString why;
    if (!server.start(&why)) {
        std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(why));
        return 1;
    }
    // Tests read the port from this line, so it goes out at once.
    std::fprintf(stdout, "%s\n", qPrintable(server.startupLine()));
    std::fflush(stdout);

    // SIGTERM stops the stack gracefully first; a second one ends at once. Every state file is
    // replaced whole by a rename, so an end at any moment loses nothing.
    brevant::devd::ShutdownSignal shutdown;
    bool stopping = false;
    QObject::connect(&shutdown, &brevant::devd::ShutdownSignal::requested, &app, [&](int) {
        if (stopping)
            QCoreApplication::exit(1);
        stopping = true;
        stopThenQuit(&server);
    });
    server.resume();
    return app.exec();
}
