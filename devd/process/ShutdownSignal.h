#pragma once

#include <QObject>

class QSocketNotifier;

namespace brevant::devd {

// SIGTERM and SIGINT, delivered to the event loop instead of ending the process, so that the
// daemon can stop the stack gracefully first. A second signal while stopping ends it at once.
class ShutdownSignal : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignal(QObject* parent = nullptr);

signals:
    void requested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace brevant::devd
