#pragma once

#include "ConfigOwner.h"
#include "Fd.h"

#include <QByteArray>
#include <QObject>

#include <optional>

class QSocketNotifier;

namespace brevant::devd {

// The standard output and error of one run of a program: a pipe whose writing end the program
// gets and whose reading end the daemon keeps. The daemon writes what comes out to the log
// itself, so it can rotate the log between two lines; a file the program held open could not be
// renamed under it without its later lines going to the old name.
//
// What is read is handed on in whole lines; a line longer than the buffer is handed on in pieces.
// The pipe ends once every process holding its writing end (the program, its workers, what they
// detached) has closed it.
class OutputPipe : public QObject {
    Q_OBJECT
public:
    // A new pipe; `owner` gets it so that the program, run as the owner, may open
    // /proc/self/fd/2 again (PHP-FPM's and Apache's error logs do). Check ok() afterwards.
    OutputPipe(const std::optional<FileOwner>& owner, QObject* parent = nullptr);
    ~OutputPipe() override;

    bool ok() const { return m_read.ok(); }
    const QString& error() const { return m_error; }
    // The writing end, for the program; the daemon closes its copy once the program has it.
    int writingEnd() const { return m_write.get(); }
    void closeWritingEnd() { m_write = Fd(); }

    // Reads whatever the pipe holds now, without waiting: a program that has ended has written
    // everything it will.
    void drain();

    static constexpr qsizetype kLongestLine = qsizetype{64} * 1024;

signals:
    void lines(const QByteArray& text); // one or more lines, each ending in a line break
    void ended();

private:
    void readAvailable();
    void handOn(bool atEnd);

    Fd m_read;
    Fd m_write;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    QString m_error;
};

} // namespace brevant::devd
