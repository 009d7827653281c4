#include "PortProbe.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "Await.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevant::devd::ports {

namespace {

// The state cell of a listening row, compared as text, as the table prints it.
constexpr char kListenState[] = "0A";
// ESTABLISHED, SYN_RECV, CLOSE_WAIT: a request may be on its way, or its answer.
constexpr std::array<const char*, 3> kServingStates{"01", "03", "08"};

// A missing or unreadable file gives empty text, which the parsers read as no rows.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<Listener> allListeners() {
    return listenersIn(readAll(QStringLiteral("/proc/net/tcp"))) + listenersIn(readAll(QStringLiteral("/proc/net/tcp6")));
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

// After simplified(), cell 1 is the local address, cell 3 the state and cell 9 the inode. The port
// is the hex after the last colon, which also fits tcp6's longer addresses: "00000000:1F90" gives
// 8080. Rows that are too short, in another state, or with a bad or zero port are skipped.
QList<Listener> listenersIn(const QByteArray& procNetTcp) {
    QList<Listener> found;
    const QList<QByteArray> lines = procNetTcp.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> cells = lines[i].simplified().split(' ');
        if (cells.size() < 10 || cells[3] != kListenState)
            continue;
        const qsizetype colon = cells[1].lastIndexOf(':');
        bool portOk = false, inodeOk = false;
        const uint port = cells[1].mid(colon + 1).toUInt(&portOk, 16);
        const quint64 inode = cells[9].toULongLong(&inodeOk);
        if (colon > 0 && portOk && inodeOk && port > 0 && port <= 65535)
            found.append({static_cast<quint16>(port), inode});
    }
    return found;
}

// Only the local port is matched, so only the server's end of a connection counts; a client's end
// has the port in the remote column.
qsizetype connectionsIn(const QByteArray& procNetTcp, const QList<quint16>& ports) {
    qsizetype found = 0;
    const QList<QByteArray> lines = procNetTcp.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].simplified().split(' ');
        if (cells.size() < 4 || std::none_of(kServingStates.begin(), kServingStates.end(), [&](const char* s) { return cells[3] == s; }))
            continue;
        bool ok = false;
        const uint port = cells[1].mid(cells[1].lastIndexOf(':') + 1).toUInt(&ok, 16);
        if (ok && port <= 65535 && ports.contains(static_cast<quint16>(port)))
            ++found;
    }
    return found;
}

bool holdsConnections(const QList<quint16>& ports) {
    return connectionsIn(readAll(QStringLiteral("/proc/net/tcp")), ports) + connectionsIn(readAll(QStringLiteral("/proc/net/tcp6")), ports) > 0;
}

bool isListening(quint16 port) {
    for (const Listener& l : allListeners()) {
        if (l.port == port)
            return true;
    }
    return false;
}

bool isFree(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // cannot tell; the program's own error will say
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = loopback(port);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                      errno != EADDRINUSE;
    ::close(fd);
    return free;
}

// Matches the port's listener inodes against the socket:[inode] links in every process's fd
// folder, then names the process from its comm. Folders it may not read list nothing, so another
// user's process yields an empty result.
QString holderOf(quint16 port) {
    QList<quint64> inodes;
    for (const Listener& l : allListeners()) {
        if (l.port == port)
            inodes.append(l.inode);
    }
    if (inodes.isEmpty())
        return {};
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid.isEmpty() || !pid.front().isDigit())
            continue;
        const QString fdDir = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
        const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            char target[64];
            const ssize_t n = ::readlink(QFile::encodeName(fdDir + u'/' + fd).constData(), target, sizeof target - 1);
            // readlink adds no terminating zero and returns -1 on failure; a failure gives an
            // empty link, which the next check skips.
            const QByteArray link(target, n > 0 ? n : 0);
            if (!link.startsWith("socket:[") || !link.endsWith(']'))
                continue;
            // "socket:[4711]" has size 13, so mid(8, 4) is "4711".
            const quint64 inode = link.mid(8, link.size() - 9).toULongLong();
            if (inodes.contains(inode)) {
                const QString name = QString::fromUtf8(readAll(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"))).trimmed();
                return QStringLiteral("%1 (process %2)").arg(name.isEmpty() ? QStringLiteral("a program") : name, pid);
            }
        }
    }
    return {};
}

namespace {

// One probe: a non-blocking connect, an optional request and the start of the reply.
class Probe : public QObject {
    Q_OBJECT
public:
    // Whether connect returns 0 or EINPROGRESS, the write notifier fires once the outcome is
    // known. If connect fails outright, no notifier exists and settled never comes, so callers
    // check failedAtOnce first.
    Probe(quint16 port, QByteArray send, QByteArray expect) : m_send(std::move(send)), m_expect(std::move(expect)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        const sockaddr_in address = loopback(port);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
            return;
        m_open = true;
        m_writer = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_writer, &QSocketNotifier::activated, this, &Probe::connected);
    }
    ~Probe() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool failedAtOnce() const { return !m_open; }

    bool answered = false;

signals:
    void settled();

private:
    // The writer is disabled first because a connected socket stays writable. SO_ERROR holds the
    // result of the connect. MSG_NOSIGNAL avoids SIGPIPE on a reset peer, and a partial send
    // counts as a failure.
    void connected() {
        m_writer->setEnabled(false);
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return settle(false);
        if (!m_send.isEmpty() && ::send(m_fd, m_send.constData(), m_send.size(), MSG_NOSIGNAL) != m_send.size())
            return settle(false);
        if (m_expect.isEmpty())
            return settle(true);
        m_reader = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_reader, &QSocketNotifier::activated, this, &Probe::readable);
    }
    // Bytes accumulate until there are as many as expect holds; only then is the prefix compared.
    // When expecting +PONG, a first read of +PO waits, and a following NG plus CRLF makes a match.
    void readable() {
        char buffer[256];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_reader->setEnabled(false);
            return settle(false);
        }
        m_reply.append(buffer, n);
        if (m_reply.size() >= m_expect.size()) {
            m_reader->setEnabled(false);
            settle(m_reply.startsWith(m_expect));
        }
    }

    void settle(bool ok) {
        answered = ok;
        emit settled();
    }

    int m_fd = -1;
    bool m_open = false;
    QByteArray m_send, m_expect, m_reply;
    QSocketNotifier* m_writer = nullptr;
    QSocketNotifier* m_reader = nullptr;
};

} // namespace

// The probe and its socket live in this coroutine frame and end when it returns. A timeout gives
// false whatever answered holds.
QCoro::Task<bool> answers(quint16 port, QByteArray send, QByteArray expect, std::chrono::milliseconds limit) {
    Probe probe(port, std::move(send), std::move(expect));
    if (probe.failedAtOnce())
        co_return false;
    const bool settled = co_await untilSignal(&probe, &Probe::settled, limit);
    co_return settled && probe.answered;
}

// The zeroed address supplies the terminating zero, so a path that would fill sun_path reports
// false instead of being cut short.
bool unixSocketAnswers(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A local connect completes or fails at once.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Cell 3 holds the flags in hex and cell 7 the path. Rows without a path have fewer cells and are
// skipped.
bool listensIn(const QByteArray& procNetUnix, const QString& path) {
    // Num RefCount Protocol Flags Type St Inode Path; the flag 0x10000 marks a listening socket.
    const QByteArray wanted = QFile::encodeName(path);
    const QList<QByteArray> lines = procNetUnix.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].simplified().split(' ');
        bool ok = false;
        if (cells.size() >= 8 && cells[7] == wanted && (cells[3].toUInt(&ok, 16) & 0x10000U) != 0 && ok)
            return true;
    }
    return false;
}

bool unixSocketListening(const QString& path) {
    return listensIn(readAll(QStringLiteral("/proc/net/unix")), path);
}

} // namespace brevant::devd::ports

#include "PortProbe.moc"
