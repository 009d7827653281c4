#include "OutputPipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brevant::devd {

namespace {

// Room for a burst while the daemon is busy elsewhere, so a program seldom waits on its own
// error log; the most an unprivileged pipe may get by default.
constexpr int kPipeBytes = 1024 * 1024;

} // namespace

OutputPipe::OutputPipe(const std::optional<FileOwner>& owner, QObject* parent) : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("cannot make a pipe for the program's output: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    Fd read(ends[0]);
    Fd write(ends[1]);
    ::fcntl(read.get(), F_SETPIPE_SZ, kPipeBytes); // a smaller pipe still works
    if (::fcntl(read.get(), F_SETFL, ::fcntl(read.get(), F_GETFL) | O_NONBLOCK) != 0 ||
        (owner && ::fchown(write.get(), owner->uid, owner->gid) != 0)) {
        m_error = QStringLiteral("cannot set up the pipe for the program's output: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_read = std::move(read);
    m_write = std::move(write);
    m_notifier = new QSocketNotifier(m_read.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OutputPipe::readAvailable);
}

OutputPipe::~OutputPipe() = default;

void OutputPipe::drain() {
    readAvailable();
}

void OutputPipe::readAvailable() {
    if (!m_read.ok())
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_read.get(), buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, n);
            handOn(false);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // The end (or an error no read would get past): what is left goes out as a last line.
        delete m_notifier;
        m_notifier = nullptr;
        m_read = Fd();
        handOn(true);
        emit ended();
        return;
    }
}

void OutputPipe::handOn(bool atEnd) {
    if (m_pending.isEmpty())
        return;
    if (atEnd && !m_pending.endsWith('\n'))
        m_pending.append('\n');
    const qsizetype lastBreak = m_pending.lastIndexOf('\n');
    if (lastBreak < 0 && m_pending.size() < kLongestLine)
        return; // the rest of the line is still to come
    const qsizetype cut = lastBreak < 0 ? m_pending.size() : lastBreak + 1;
    const QByteArray whole = m_pending.left(cut);
    m_pending.remove(0, cut);
    emit lines(whole);
}

} // namespace brevant::devd
