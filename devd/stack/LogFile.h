#pragma once

#include "Fd.h"
#include "LogRotation.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

namespace brevant::devd {

class OutputPipe;
class StateStore;

// A log in the owner's logs folder that the daemon itself writes: its own notes and, through
// pipes, what a program prints. It is held open between writes (opened through ConfinedFiles:
// never a link, a FIFO or a second name), written in whole lines, and rotated between two writes
// as soon as it passes its limit, so no line is lost or cut in two.
class LogFile : public QObject {
    Q_OBJECT
public:
    // `relative`: below the daemon's folder, "logs/nginx.log".
    LogFile(const StateStore& store, QString relative, LogLimits limits, QObject* parent = nullptr);
    ~LogFile() override;

    const QString& relative() const { return m_relative; }
    const LogLimits& limits() const { return m_limits; }

    // Whether the log can be written (opened, or opened now); else why not.
    bool writable(QString* why);

    // Appends `text` (whole lines).
    void append(const QByteArray& text);
    // A time-stamped line from the daemon, "… [brevant-devd] text".
    void note(const QString& text);

    // A new pipe for a program's standard output and error (OutputPipe); its writing end, or -1
    // with the reason. The daemon's copy of that end is closed by releasePipeEnd() once the
    // program has it.
    int openPipe(QString* why);
    void releasePipeEnd();
    // Writes out what the pipes hold now.
    void drain();

    // Opens the log again when its name no longer leads to the file held open (it was moved or
    // removed), and rotates it when it has reached its limit.
    void check();

    // Where the lines from now on begin, and at most the last `lines` of them.
    struct Mark {
        quint64 generation = 0;
        qint64 offset = 0;
    };
    Mark mark();
    QString since(const Mark& mark, qint64 lines);
    // The last `lines` lines, continued from the newest rotated log when the current one holds fewer.
    QString tail(qint64 lines);

signals:
    // Lines a program wrote, once they are in the log.
    void programWrote(const QByteArray& lines);

private:
    bool ensureOpen();
    void write(const QByteArray& text);
    qsizetype writeAll(const char* bytes, qsizetype size);
    void rotate();

    const StateStore& m_store;
    QString m_relative;
    LogLimits m_limits;
    Fd m_fd;
    ino_t m_inode = 0;
    qint64 m_size = 0;
    quint64 m_generation = 0;
    bool m_rotationFailed = false;
    bool m_openFailed = false;
    QString m_openError;
    QList<QPointer<OutputPipe>> m_pipes;
    QPointer<OutputPipe> m_newPipe; // the one whose writing end the daemon still holds
};

} // namespace brevant::devd
