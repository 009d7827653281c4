/*
 * Turns SIGTERM and SIGINT into Qt events: the handler only writes the signal's number as one byte
 * into a non-blocking pipe, and a socket notifier on the pipe's reading end emits requested for
 * each byte once the event loop runs.
 */
#include "ShutdownSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brevant::devd {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    // errno is put back because the interrupted code may be about to read it.
    const int saved = errno;
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

ShutdownSignal::ShutdownSignal(QObject* parent) : QObject(parent) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("brevant-devd: cannot create the signal pipe: %s", std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Drains every byte queued, so two signals arriving together give two emissions.
        while (::read(signalPipe[0], &byte, 1) == 1)
            emit requested(byte);
    });
}

} // namespace brevant::devd
