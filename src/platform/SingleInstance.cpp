#include "SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevant {

namespace {

struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The abstract namespace: a name that starts with a zero byte, not a path.
Address abstractAddress(const QByteArray& name) {
    Address a;
    a.address.sun_family = AF_UNIX;
    const std::size_t n = std::min(std::size_t(name.size()), sizeof(a.address.sun_path) - 1);
    std::memcpy(a.address.sun_path + 1, name.constData(), n);
    a.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
    return a;
}

// Whether the process at the other end of a connected socket runs as this process's user.
bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == geteuid();
}

enum class Knock { Answered, Refused, Stranger };

Knock knock(const Address& a) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Knock::Stranger;
    // Never blocks: a holder whose queue is full does not answer, and this launch goes on alone.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0;
    const int why = errno;
    const Knock result = connected ? (peerIsThisUser(fd) ? Knock::Answered : Knock::Stranger)
                         : why == ECONNREFUSED ? Knock::Refused
                                               : Knock::Stranger;
    ::close(fd);
    return result;
}

} // namespace

QString SingleInstance::userName() {
    return QStringLiteral("dev.kelvask.brevant.panel.%1").arg(geteuid());
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    const Address a = abstractAddress(name.toUtf8());
    // A holder that goes away between the failed claim and the knock frees the name: claim again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0 && ::listen(fd, 16) == 0) {
            m_listener = fd;
            return;
        }
        const int why = errno;
        ::close(fd);
        if (why != EADDRINUSE)
            return;
        switch (knock(a)) {
        case Knock::Answered:
            m_handedOver = true;
            return;
        case Knock::Stranger:
            return;
        case Knock::Refused:
            break;
        }
    }
}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::listen() {
    if (m_listener < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_listener), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptLaunches);
    // A launch during the quit would hand over to a panel that is going away: it starts anew instead.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SingleInstance::release);
}

void SingleInstance::acceptLaunches() {
    for (;;) {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return; // nothing more waiting (or a connection that gave up meanwhile)
        const bool ours = peerIsThisUser(fd);
        ::close(fd);
        if (ours)
            emit activationRequested();
        if (m_listener < 0)
            return; // a receiver quit the application
    }
}

void SingleInstance::release() {
    delete m_notifier;
    m_notifier = nullptr;
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

} // namespace brevant
