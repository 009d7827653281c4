#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace brevant {

// One panel per user. The first launch holds a listening local socket of a per-user name (in
// Linux's abstract namespace: no file to leave behind, gone with the process); a later launch
// finds it, asks its holder to come forward, and ends. Holder and caller each check that the other
// runs as the same user; a name held by someone else leaves the launch on its own. Linux only:
// the abstract namespace, SO_PEERCRED and accept4.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // This user's name for the panel.
    static QString userName();

    // Claims `name`, or asks its holder to come forward. Needs no application object: a later
    // launch ends before it connects to the display.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Another launch holds the name and has been asked to come forward: this one should end.
    bool handedOver() const { return m_handedOver; }
    // This launch holds the name (and will hear the later ones once listening).
    bool holdsName() const { return m_listener >= 0; }
    // Starts hearing later launches on the event loop, until the application begins to quit.
    void listen();

signals:
    // A later launch of the same user asked this one to come forward.
    void activationRequested();

private:
    void acceptLaunches();
    void release();

    int m_listener = -1;
    bool m_handedOver = false;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace brevant
