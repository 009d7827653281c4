#include "SystemHosts.h"

#include "Names.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::devd {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Rewrites the file where it stands: for a file that cannot be replaced by a rename.
bool writeInPlace(const QByteArray& path, const QByteArray& bytes, QString* why) {
    const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(path), systemError());
        return false;
    }
    const bool ok = writeAll(fd, bytes) && ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
    if (!ok)
        *why = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(path), systemError());
    ::close(fd);
    return ok;
}

} // namespace

QByteArray SystemHosts::withBlock(const QByteArray& hosts, const QList<DNSEntry>& entries) {
    QByteArray block;
    if (!entries.isEmpty()) {
        block = QByteArray(kBegin) + " (kept by brevant-devd; changes inside are replaced)\n";
        for (const DNSEntry& e : entries)
            block += (e.ip + u'\t' + e.hostname + u'\n').toUtf8();
        block += QByteArray(kEnd) + '\n';
    }
    // The lines of the old block go, whatever they hold; everything else stays as it was. A begin
    // line without an end line is the daemon's alone: what follows it is someone else's and stays.
    QByteArray before, after;
    const QList<QByteArray> lines = hosts.split('\n');
    qsizetype begin = -1, end = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (begin < 0 && lines[i].startsWith(kBegin))
            begin = i;
        else if (begin >= 0 && lines[i].startsWith(kEnd)) {
            end = i;
            break;
        }
    }
    if (begin >= 0 && end < 0)
        end = begin;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray withBreak = i == lines.size() - 1 ? lines[i] : lines[i] + '\n';
        if (begin < 0 || i < begin)
            before += withBreak;
        else if (i > end)
            after += withBreak;
    }
    if (!block.isEmpty() && !before.isEmpty() && !before.endsWith('\n'))
        before += '\n';
    return before + block + after;
}

bool SystemHosts::write(const QList<DNSEntry>& entries, QString* why) const {
    const QByteArray path = QFile::encodeName(m_path);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("%1 is not a plain file").arg(m_path);
        return false;
    }
    QFile current(m_path);
    if (!current.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(m_path, current.errorString());
        return false;
    }
    const QByteArray old = current.readAll();
    current.close();
    const QByteArray next = withBlock(old, entries);
    if (next == old)
        return true;
    if (!QFileInfo::exists(m_keptCopy)) {
        QFile copy(m_keptCopy);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(old) != old.size() || !copy.flush()) {
            *why = QStringLiteral("cannot keep a copy of %1 in %2").arg(m_path, m_keptCopy);
            return false;
        }
    }

    // A new file beside the old, with its owner and mode, renamed over it.
    const QByteArray temporary = path + ".brevant-" + randomHex(6).toLatin1();
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool written = ::fchown(fd, info.st_uid, info.st_gid) == 0 && ::fchmod(fd, info.st_mode & 07777) == 0 &&
                             writeAll(fd, next) && ::fsync(fd) == 0;
        ::close(fd);
        if (written && ::rename(temporary.constData(), path.constData()) == 0)
            return true;
        const int renameError = errno;
        ::unlink(temporary.constData());
        if (written && renameError != EBUSY && renameError != EXDEV && renameError != EPERM) {
            errno = renameError;
            *why = QStringLiteral("cannot replace %1: %2").arg(m_path, systemError());
            return false;
        }
    }
    // A mount point (or a folder where no new file may be made): in place, and back if that fails.
    if (writeInPlace(path, next, why))
        return true;
    QString ignored;
    writeInPlace(path, old, &ignored);
    return false;
}

} // namespace brevant::devd
