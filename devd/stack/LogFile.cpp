#include "LogFile.h"

#include "LogTail.h"
#include "Names.h"
#include "OutputPipe.h"
#include "StateStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::devd {

LogFile::LogFile(const StateStore& store, QString relative, LogLimits limits, QObject* parent)
    : QObject(parent), m_store(store), m_relative(std::move(relative)), m_limits(limits) {}

LogFile::~LogFile() = default;

bool LogFile::ensureOpen() {
    if (m_fd.ok())
        return true;
    QString why;
    Fd fd(m_store.openOwnedLog(m_relative, &why));
    struct stat info {};
    if (!fd.ok() || ::fstat(fd.get(), &info) != 0) {
        // Said once, not at every line: the owner may have put something else in its place.
        if (!m_openFailed)
            std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(why));
        m_openFailed = true;
        m_openError = why;
        return false;
    }
    m_openFailed = false;
    m_fd = std::move(fd);
    m_inode = info.st_ino;
    m_size = info.st_size;
    return true;
}

bool LogFile::writable(QString* why) {
    if (ensureOpen())
        return true;
    *why = m_openError;
    return false;
}

void LogFile::write(const QByteArray& text) {
    qsizetype at = 0;
    while (at < text.size() && ensureOpen()) {
        // The lines that take the log to its limit, then the rest in a new one: each log holds at
        // most its limit and one line more, however much a program wrote at once.
        qsizetype end = text.size();
        const qint64 room = m_limits.maxBytes - m_size;
        if (room < end - at) {
            const qsizetype lineEnd = text.indexOf('\n', at + std::max<qint64>(room - 1, 0));
            end = lineEnd < 0 ? text.size() : lineEnd + 1;
        }
        const qsizetype written = writeAll(text.constData() + at, end - at);
        m_size += written;
        if (written < end - at)
            return; // a full disk: the rest of this write is lost, the next one tries again
        at = end;
        // Between two lines, never inside one.
        if (text.at(end - 1) == '\n' && m_size >= m_limits.maxBytes && !m_rotationFailed)
            rotate();
    }
}

qsizetype LogFile::writeAll(const char* bytes, qsizetype size) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd.get(), bytes + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

void LogFile::append(const QByteArray& text) {
    write(text);
}

void LogFile::note(const QString& text) {
    write((isoNow() + QStringLiteral(" [brevant-devd] ") + text + u'\n').toUtf8());
}

void LogFile::rotate() {
    m_fd = Fd();
    QString why;
    if (!logs::rotate(m_store.root(), m_relative, m_limits.keep, &why)) {
        // Tried again at the next check, not at every line.
        m_rotationFailed = true;
        std::fprintf(stderr, "brevant-devd: %s could not be rotated: %s\n", qPrintable(m_relative), qPrintable(why));
    }
    ++m_generation;
    ensureOpen();
}

int LogFile::openPipe(QString* why) {
    auto* pipe = new OutputPipe(m_store.owner(), this);
    if (!pipe->ok()) {
        *why = pipe->error();
        delete pipe;
        return -1;
    }
    connect(pipe, &OutputPipe::lines, this, [this](const QByteArray& text) {
        write(text);
        emit programWrote(text);
    });
    connect(pipe, &OutputPipe::ended, pipe, &QObject::deleteLater);
    m_pipes.removeAll(nullptr);
    m_pipes.append(pipe);
    m_newPipe = pipe;
    return pipe->writingEnd();
}

void LogFile::releasePipeEnd() {
    if (m_newPipe)
        m_newPipe->closeWritingEnd();
    m_newPipe = nullptr;
}

void LogFile::drain() {
    for (const QPointer<OutputPipe>& pipe : std::as_const(m_pipes)) {
        if (pipe)
            pipe->drain();
    }
}

void LogFile::check() {
    m_rotationFailed = false;
    if (m_fd.ok()) {
        QString why;
        const std::optional<struct stat> named = confined::status(m_store.root(), m_relative, &why);
        if (!named || named->st_ino != m_inode)
            m_fd = Fd(); // moved or removed behind the daemon's back: a new one at the next line
    }
    if (logs::isFull(m_store.root(), m_relative, m_limits))
        rotate();
}

LogFile::Mark LogFile::mark() {
    drain();
    ensureOpen();
    return {m_generation, m_fd.ok() ? m_size : logs::sizeOf(m_store.root(), m_relative)};
}

QString LogFile::since(const Mark& mark, qint64 lines) {
    drain();
    if (mark.generation != m_generation)
        return tailOfLog(m_store.root(), m_relative, lines); // rotated meanwhile: the new one whole
    return logSince(m_store.root(), m_relative, mark.offset, lines);
}

QString LogFile::tail(qint64 lines) {
    drain();
    QString current = tailOfLog(m_store.root(), m_relative, lines);
    const qint64 shown = current.count(u'\n');
    if (shown >= lines)
        return current;
    return tailOfLog(m_store.root(), m_relative + QStringLiteral(".1"), lines - shown) + current;
}

} // namespace brevant::devd
