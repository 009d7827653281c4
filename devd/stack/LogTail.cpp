/*
 * Returns the last lines of a log, or those after a given offset, read through a ConfinedFiles
 * descriptor. readFrom reads from the offset or from 8 MiB before the end, whichever is later, and
 * drops a line cut by that window. lastLines then counts line breaks back from the end.
 */
#include "LogTail.h"

#include "ConfinedFiles.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace brevant::devd {

namespace {

// Only the end of a long log is read; 8 MiB holds far more lines than anyone asks for.
constexpr qint64 kWindow = qint64{8} * 1024 * 1024;

QByteArray readFrom(const QString& root, const QString& relative, qint64 offset) {
    QString why;
    const int fd = confined::openForReading(root, relative, confined::ReadRules{}, &why);
    if (fd < 0)
        return {};
    struct stat info {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // A 20 MiB log read from offset 0 starts at 12 MiB. An offset past the end (the log shrank)
    // gives nothing.
    const qint64 start = std::max(offset, info.st_size - kWindow);
    if (start > info.st_size)
        return {};
    file.seek(start);
    QByteArray text = file.read(info.st_size - start);
    if (start > offset) { // cut inside a line
        const qsizetype firstBreak = text.indexOf('\n');
        text = firstBreak < 0 ? QByteArray() : text.mid(firstBreak + 1);
    }
    return text;
}

QString lastLines(const QByteArray& text, qint64 lines) {
    if (lines <= 0)
        return {};
    qsizetype cut = text.size();
    // A final line break ends the last line and does not start an empty one.
    if (cut > 0 && text.endsWith('\n'))
        --cut;
    qint64 found = 0;
    while (cut > 0) {
        // With no earlier break, prev is -1 and the cut falls at 0. For "a\nb\nc\n" and 2 lines,
        // breaks at 3 and then 1 give cut 2, so the result is "b\nc\n".
        const qsizetype prev = text.lastIndexOf('\n', cut - 1);
        if (++found == lines) {
            cut = prev + 1;
            break;
        }
        if (prev < 0) {
            cut = 0;
            break;
        }
        cut = prev;
    }
    return QString::fromUtf8(text.mid(cut));
}

} // namespace

QString tailOfLog(const QString& root, const QString& relative, qint64 lines) {
    if (lines <= 0)
        return {};
    return lastLines(readFrom(root, relative, 0), lines);
}

qint64 logSize(const QString& root, const QString& relative) {
    QString why;
    const std::optional<struct stat> info = confined::status(root, relative, &why);
    return info && S_ISREG(info->st_mode) ? info->st_size : 0;
}

QString logSince(const QString& root, const QString& relative, qint64 offset, qint64 lines) {
    return lastLines(readFrom(root, relative, offset), lines);
}

} // namespace brevant::devd
