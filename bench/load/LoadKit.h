#pragma once

// What the phases of brevant-load-probe share: the verdict lines, percentiles, calls to the
// daemon's API, a blocking HTTP client for threads of their own, and /proc figures.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <vector>

class QNetworkAccessManager;

namespace load {

struct Settings {
    quint16 port = 19400;
    QByteArray token;
    int daemonPid = 0;
    QString root = QStringLiteral("/opt/brevant");
    QString owner = QStringLiteral("nobody"); // whom the stack runs as
    bool quick = false;
    QString wrkScript; // wrk-report.lua
};

// Prints one figure beside its budget; remembers whether any was over.
class Report {
public:
    void section(const QString& title) const;
    void note(const QString& line) const;
    // At most `budget`.
    void atMost(const QString& what, double value, double budget, const char* unit);
    // At least `budget`.
    void atLeast(const QString& what, double value, double budget, const char* unit);
    void holds(const QString& what, bool ok, const QString& detail = {});
    bool over() const { return m_over; }

private:
    void line(const QString& what, double value, const char* unit, const QString& budget, bool ok);
    bool m_over = false;
};

// The p-th quantile (0..1) by nearest rank; 0 for no values.
double quantile(std::vector<double> values, double p);
double median(const std::vector<double>& values);

double msSince(std::chrono::steady_clock::time_point start);

struct ApiReply {
    int status = 0;
    QByteArray body;
    double ms = 0; // from the request to the whole reply
    QJsonObject json() const;
};

// The daemon's API through Qt's network access, one call at a time.
class Api {
public:
    explicit Api(const Settings& settings);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;
    QCoro::Task<ApiReply> call(QByteArray method, QString path, QByteArray body = {});

private:
    const Settings& m_settings;
    QNetworkAccessManager* m_network;
};

// One keep-alive connection with blocking calls, for a thread of its own: what it measures is the
// daemon, not the probe's event loop.
class BlockingClient {
public:
    BlockingClient(quint16 port, QByteArray request);
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;
    // Sends the request (connecting first when needed) and reads the whole reply: its status, or
    // 0 when it failed or took longer than `limit`.
    int get(std::chrono::milliseconds limit);
    // The next get() opens a new connection.
    void drop();

private:
    quint16 m_port;
    QByteArray m_request;
    int m_fd = -1;
};

QByteArray getRequest(const QString& path, const QByteArray& token);

// Resident memory of a process, in KiB (VmRSS), or 0.
double residentKiB(int pid);

// Time a process has spent on a CPU, all its threads, in ms.
double cpuMs(int pid);

// The open-files limit raised to its hard maximum: the phases open many sockets.
void raiseFileLimit();

QCoro::Task<void> sleepMs(int ms);

// The phases, in the order the probe runs them.
QCoro::Task<void> measureFront(const Settings& settings, Api& api, Report& report);
QCoro::Task<void> measureLiveChannel(const Settings& settings, Api& api, Report& report);
QCoro::Task<void> measureProjects(const Settings& settings, Api& api, Report& report);
QCoro::Task<void> measureCrowd(const Settings& settings, Api& api, Report& report);

} // namespace load
