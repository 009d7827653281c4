/*
 * Stands in for the real services: it keeps a running flag and a start time for a fixed list of
 * seven names and writes log lines, but runs no program. The states are persisted in the store
 * under services. Every change is made on a copy of the states and saved, and only then taken
 * over, logged and recorded in the activity log, so a failed save changes neither memory nor disk.
 * load must run first to seed a state for each listed service.
 */
#include "ServiceSimulator.h"

#include "LogTail.h"
#include "Names.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

namespace brevant::devd {

ServiceSimulator::ServiceSimulator(const StateStore& store, ActivityLog& activity)
    : m_store(store), m_activity(activity) {}

// A function-local static, built once; its order is the order of statuses and of the saved file.
const QList<ServiceDefinition>& ServiceSimulator::definitions() {
    static const QList<ServiceDefinition> list = {
        {QStringLiteral("apache"), 8080},  {QStringLiteral("nginx"), 8081}, {QStringLiteral("mariadb"), 3306},
        {QStringLiteral("php-fpm"), 9000}, {QStringLiteral("pm2"), 9615},   {QStringLiteral("mailhog"), 8025},
        {QStringLiteral("redis"), 6379},
    };
    return list;
}

std::optional<qint64> ServiceSimulator::portOf(const QString& name) {
    for (const ServiceDefinition& d : definitions()) {
        if (d.name == name)
            return d.port;
    }
    return std::nullopt;
}

// why must not be null. An error text from the store fails the load, and no file leaves every
// service stopped. Saved entries for unlisted names are dropped. A running entry whose start time
// is missing or unparsable starts its uptime now. Services without a log file get an opening line.
bool ServiceSimulator::load(QString* why) {
    std::optional<File> file = m_store.load<File>(QStringLiteral("services"), why);
    if (!why->isEmpty())
        return false;
    for (const ServiceDefinition& d : definitions())
        m_states.insert(d.name, State{});
    if (file) {
        for (const Entry& e : file->services) {
            if (!m_states.contains(e.name))
                continue; // a service this version no longer knows
            State& s = m_states[e.name];
            s.running = e.running;
            if (e.startedAt)
                s.startedAt = QDateTime::fromString(*e.startedAt, Qt::ISODateWithMs);
            if (s.running && !s.startedAt.isValid())
                s.startedAt = QDateTime::currentDateTimeUtc();
        }
    }
    for (const ServiceDefinition& d : definitions()) {
        if (!QFile::exists(logPath(d.name)))
            appendLog(d.name,
                      QStringLiteral("log opened; brevant-devd simulates this service, no program runs"));
    }
    return true;
}

QList<ServiceStatus> ServiceSimulator::statuses() const {
    QList<ServiceStatus> list;
    list.reserve(definitions().size());
    for (const ServiceDefinition& d : definitions())
        list.push_back(status(d.name));
    return list;
}

ServiceStatus ServiceSimulator::status(const QString& name) const {
    ServiceStatus s;
    s.name = name;
    s.port = portOf(name);
    // An unknown name gets a default, stopped state here.
    const State state = m_states.value(name);
    // No pid: nothing runs, and a made-up number would point at some other process.
    if (state.running) {
        s.status = QStringLiteral("running");
        // Clamped at zero in case the saved start lies in the future.
        s.uptime = std::max<qint64>(0, state.startedAt.secsTo(QDateTime::currentDateTimeUtc()));
    } else {
        s.status = QStringLiteral("stopped");
    }
    return s;
}

// Changes state in place and returns the log line. Start and Stop leave an already matching state
// alone; Restart always resets the start time. With port 8080, a start returns "started
// (simulated, port 8080)".
QString ServiceSimulator::change(State& state, Action action, qint64 port) {
    const QString simulated = QStringLiteral(" (simulated, port %1)").arg(port);
    switch (action) {
    case Action::Start:
        if (state.running)
            return QStringLiteral("start requested: already running");
        state = State{true, QDateTime::currentDateTimeUtc()};
        return QStringLiteral("started") + simulated;
    case Action::Stop:
        if (!state.running)
            return QStringLiteral("stop requested: already stopped");
        state = State{};
        return QStringLiteral("stopped");
    case Action::Restart:
        state = State{true, QDateTime::currentDateTimeUtc()};
        return QStringLiteral("restarted") + simulated;
    }
    return {};
}

static QString actionWord(ServiceSimulator::Action action) {
    switch (action) {
    case ServiceSimulator::Action::Start:
        return QStringLiteral("start");
    case ServiceSimulator::Action::Stop:
        return QStringLiteral("stop");
    case ServiceSimulator::Action::Restart:
        return QStringLiteral("restart");
    }
    return {};
}

// next[name] adds a stopped entry for an unlisted name. save writes only the listed services, so
// such an entry lives in memory alone, and its log line shows port 0.
bool ServiceSimulator::apply(const QString& name, Action action, QString* why) {
    QHash<QString, State> next = m_states;
    const QString line = change(next[name], action, portOf(name).value_or(0));
    if (!save(next, why))
        return false;
    m_states = std::move(next);
    appendLog(name, line);
    m_activity.record(actionWord(action), name, line);
    return true;
}

// Services already in the requested state still get their "already" line, tagged like the rest.
// The activity log gets a single entry with no service name.
bool ServiceSimulator::applyAll(bool start, QString* why) {
    QHash<QString, State> next = m_states;
    QList<std::pair<QString, QString>> lines;
    for (const ServiceDefinition& d : definitions())
        lines.push_back({d.name, change(next[d.name], start ? Action::Start : Action::Stop, d.port)});
    if (!save(next, why))
        return false;
    m_states = std::move(next);
    for (const auto& [name, line] : lines)
        appendLog(name, line + (start ? QStringLiteral(" [start-all]") : QStringLiteral(" [stop-all]")));
    m_activity.record(start ? QStringLiteral("start-all") : QStringLiteral("stop-all"), std::nullopt,
                      start ? QStringLiteral("every service marked running")
                            : QStringLiteral("every service stopped"));
    return true;
}

// The start time is stored only for running services.
bool ServiceSimulator::save(const QHash<QString, State>& states, QString* why) const {
    File file;
    for (const ServiceDefinition& d : definitions()) {
        const State s = states.value(d.name);
        file.services.push_back(Entry{
            d.name, s.running, s.running ? std::optional<QString>(isoTime(s.startedAt)) : std::nullopt});
    }
    return m_store.save(QStringLiteral("services"), file, why);
}

QString ServiceSimulator::logPath(const QString& name) const {
    return m_store.logs() + u'/' + name + QStringLiteral(".log");
}

// A failed append is only reported on standard error; the action it logs still counts as done.
void ServiceSimulator::appendLog(const QString& name, const QString& text) const {
    const QByteArray line =
        (isoNow() + QStringLiteral(" [") + name + QStringLiteral("] ") + text + u'\n').toUtf8();
    QString why;
    if (!m_store.appendToFile(QStringLiteral("logs/") + name + QStringLiteral(".log"), line, &why))
        std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(why));
}

QString ServiceSimulator::tail(const QString& name, qint64 lines) const {
    return tailOfLog(m_store.root(), QStringLiteral("logs/") + name + QStringLiteral(".log"), lines);
}

} // namespace brevant::devd
