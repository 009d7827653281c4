/*
 * Measures everyday work against a running daemon and the real stack at /opt/brevant, and returns
 * whether every judged figure stayed within its budget. measureEveryday starts the services
 * through the daemon's API, makes a project with a database and writes PHP pages into its web
 * folder that use that database's account. It then times three things in turn: Xdebug switches
 * against PHP-FPM's own graceful reload, page times with Xdebug off and on, and mail from mail()
 * reaching the catcher. The helpers in the everyday namespace do the HTTP calls, timing and file
 * work, and judge prints each figure beside its budget.
 */
#include "EverydayMeasure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QThread>

#include <QCoroNetworkReply>

#include <algorithm>
#include <csignal>
#include <cstdio>

// Named, not anonymous: the build joins this file with the tool's other one.
namespace everyday {

// The stack's install root: the state file, the project's web folder and the PHP-FPM log are all
// read or written under it.
const QString kRoot = QStringLiteral("/opt/brevant");

// The daemon's address and bearer token, plus one network manager that every call on this Api
// shares.
struct Api {
    QString base;
    QByteArray token;
    QNetworkAccessManager network{nullptr};
};

// Sends one request and waits for it to finish, allowing up to 120 s without transfer. The reply
// is deleted when this returns. A body that is not a JSON object yields an empty object, so
// callers reading "data" from a failed call get empty values rather than an error.
QCoro::Task<QJsonObject> call(Api& api, QByteArray method, QString path, QByteArray body = {}) {
    QNetworkRequest request(QUrl(api.base + "/api" + path));
    request.setRawHeader("Authorization", "Bearer " + api.token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(120'000);
    std::unique_ptr<QNetworkReply> reply(api.network.sendCustomRequest(request, method, body));
    co_await qCoro(reply.get()).waitForFinished();
    co_return QJsonDocument::fromJson(reply->readAll()).object();
}

// The upper median: for {3, 1, 2, 4} it sorts to {1, 2, 3, 4} and returns index 2, which is 3. An
// empty list gives 0.
double middle(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Prints the figure, its unit and its budget on one row; a value equal to the budget still passes.
bool judge(const char* what, double value, double budget, const char* unit) {
    const bool ok = value <= budget;
    std::printf("  %-52s %9.2f %-4s (budget %.2f) %s\n", what, value, unit, budget, ok ? "ok" : "OVER");
    return ok;
}

// Milliseconds with a fractional part, from the timer's nanoseconds: 1,500,000 ns gives 1.5.
double msSince(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// One HTTP/1.0 GET on loopback, waited for whole: the milliseconds it took.
double timedGet(quint16 port, const QByteArray& host, const QByteArray& path, QByteArray* body = nullptr) {
    // The clock starts before connecting, so the figure includes the TCP connect as well as the
    // reply.
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.waitForConnected(5000);
    // With HTTP/1.0 the server closes the connection after its answer, and the loop below reads
    // until that close or until 30 s pass with nothing arriving.
    socket.write("GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    // Picks up any bytes that arrived alongside the close.
    answer += socket.readAll();
    const double ms = msSince(clock);
    // The body is whatever follows the first blank line that ends the headers.
    if (body)
        *body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return ms;
}

// Replaces the file's contents. If the file cannot be opened, nothing is written and nothing is
// reported.
void put(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

QByteArray readFrom(const QString& path, qint64 offset) {
    QFile file(path);
    // Clamping the offset to the file's size means a log that is now shorter than the offset gives
    // an empty result rather than a failed seek.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::min(offset, file.size())))
        return {};
    return file.readAll();
}

} // namespace everyday

QCoro::Task<bool> measureEveryday(QString base, QByteArray token, bool quick) {
    using namespace everyday;
    Api api;
    api.base = std::move(base);
    api.token = std::move(token);
    bool ok = true;
    // The stack's port numbers come from the daemon's configuration, so the pages and the catcher
    // are reached on whichever ports the daemon uses.
    const QJsonObject ports = (co_await call(api, "GET", "/config")).value("data").toObject().value("ports").toObject();
    const auto nginx = static_cast<quint16>(ports.value("nginxHttp").toInt());
    const auto catcher = static_cast<quint16>(ports.value("mailhogWeb").toInt());
    // Each start's reply is ignored; a service that fails to start shows up later as failed pages
    // or timeouts.
    for (const char* service : {"php-fpm", "nginx", "mariadb", "mailhog"})
        co_await call(api, "POST", QStringLiteral("/services/%1/start").arg(QLatin1StringView(service)));

    // A project with its database, as the panel makes one; its pages know its account, as a
    // site's configuration would.
    const QJsonObject made = (co_await call(api, "POST", "/vhosts",
                                            R"({"name":"bench","domain":"bench.test","webServer":"nginx","phpVersion":"8.2",)"
                                            R"("sslEnabled":false,"createDatabase":true})"))
                                 .value("data")
                                 .toObject();
    // Looks up the database account the daemon recorded for the new project by its id. If several
    // entries match, the last one wins. If none matches, the connection line below has empty
    // fields, and the seeding check reports the failure.
    QFile accounts(kRoot + "/state/databases.json");
    accounts.open(QIODevice::ReadOnly);
    QJsonObject account;
    for (const QJsonValue a : QJsonDocument::fromJson(accounts.readAll()).object().value("accounts").toArray()) {
        if (a.toObject().value("projectId").toString() == made.value("id").toString())
            account = a.toObject();
    }
    const QString www = kRoot + "/www/bench/";
    const QByteArray connect = QStringLiteral("$db = new PDO('mysql:host=127.0.0.1;port=%1;dbname=%2', '%3', '%4');\n")
                                   .arg(ports.value("mariadb").toInt())
                                   .arg(account.value("database").toString(), account.value("user").toString(),
                                        account.value("password").toString())
                                   .toUtf8();
    // seed.php creates the posts table and adds 200 rows each time it runs; db.php then reads the
    // newest ten and the count.
    put(www + "seed.php", "<?php\n" + connect +
                              "$db->exec('CREATE TABLE IF NOT EXISTS posts (id INT AUTO_INCREMENT PRIMARY KEY, title VARCHAR(200), body TEXT)');\n"
                              "for ($i = 0; $i < 200; $i++) $db->exec(\"INSERT INTO posts (title, body) VALUES ('Post $i', REPEAT('text ', 100))\");\n"
                              "echo 'seeded';");
    put(www + "db.php", "<?php\n" + connect +
                            "$posts = $db->query('SELECT id, title FROM posts ORDER BY id DESC LIMIT 10')->fetchAll();\n"
                            "$count = $db->query('SELECT COUNT(*) FROM posts')->fetchColumn();\n"
                            "foreach ($posts as $p) echo htmlspecialchars($p['title']), \"\\n\";\necho $count;");
    put(www + "echo.php", "<?php echo 'hello';");
    put(www + "calls.php", "<?php function step($x) { return $x + 1; }\n$s = 0;\nfor ($i = 0; $i < 100000; $i++) $s = step($s);\necho $s;");
    put(www + "mail.php", "<?php echo mail('reader@bench.test', 'bench mail ' . $_GET['n'], 'A measured mail.') ? 'sent' : 'refused';");
    QByteArray seeded;
    // The seeding runs through nginx and PHP-FPM like any page, and its answer must be exactly
    // "seeded".
    timedGet(nginx, "bench.test", "/seed.php", &seeded);
    if (seeded != "seeded")
        std::printf("  the bench project's database could not be seeded: %s\n", seeded.left(300).constData());

    // Switching Xdebug against PHP-FPM's own graceful reload (SIGUSR2, until it says it serves).
    const int rounds = quick ? 5 : 9;
    std::printf("\nXdebug's switch against PHP-FPM's own graceful reload (medians of %d)\n", rounds);
    // Each round starts with Xdebug off, so every switch-on in the loop is a real change of state.
    co_await call(api, "POST", "/php/xdebug", R"({"enabled":false})");
    const QString fpmLog = kRoot + "/logs/php-fpm.log";
    QList<double> ownReloads, switchedOn, switchedOff;
    for (int i = 0; i < rounds; ++i) {
        qint64 pid = 0;
        // Reads PHP-FPM's pid afresh each round from the daemon's status.
        for (const QJsonValue s : (co_await call(api, "GET", "/status")).value("data").toObject().value("services").toArray()) {
            if (s.toObject().value("name").toString() == "php-fpm")
                pid = s.toObject().value("pid").toInteger();
        }
        // Only log lines written after this size count, so a "ready" line from an earlier reload
        // is not mistaken for this one.
        const qint64 from = QFile(fpmLog).size();
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(pid), SIGUSR2);
        // Polls every 0.2 ms for PHP-FPM's ready line, giving up after 20 s. On a timeout the
        // recorded time is about 20000 ms.
        while (!readFrom(fpmLog, from).contains("ready to handle connections") && clock.elapsed() < 20000)
            QThread::usleep(200);
        ownReloads.append(msSince(clock));
        clock.restart();
        co_await call(api, "POST", "/php/xdebug", R"({"enabled":true})");
        switchedOn.append(msSince(clock));
        clock.restart();
        co_await call(api, "POST", "/php/xdebug", R"({"enabled":false})");
        switchedOff.append(msSince(clock));
    }
    std::printf("  %-52s %9.2f ms\n", "PHP-FPM's own graceful reload", middle(ownReloads));
    std::printf("  %-52s %9.2f ms\n", "switching Xdebug on (request to reply)", middle(switchedOn));
    std::printf("  %-52s %9.2f ms\n", "switching Xdebug off (request to reply)", middle(switchedOff));
    // Each switch may take at most 1.5 times PHP-FPM's own reload: with a 40 ms reload, a 60 ms
    // switch passes and a 61 ms switch is over.
    ok &= judge("switch on / own graceful reload", middle(switchedOn) / middle(ownReloads), 1.5, "x");
    ok &= judge("switch off / own graceful reload", middle(switchedOff) / middle(ownReloads), 1.5, "x");

    // A page's time with Xdebug off and on without a trigger, in alternating blocks so that what
    // else the machine does weighs on both alike.
    const int blocks = quick ? 5 : 10, perBlock = quick ? 6 : 10;
    std::printf("\nA page's time, Xdebug off and on without a trigger (medians of %d requests, one at a time)\n",
                blocks * perBlock);
    const QList<std::pair<const char*, QByteArray>> pages{
        {"a page that queries MariaDB", "/db.php"}, {"a bare echo", "/echo.php"}, {"100,000 function calls", "/calls.php"}};
    // Index 0 holds the times with Xdebug off and index 1 the times with it on, keyed by page
    // path.
    QHash<QByteArray, QList<double>> times[2];
    for (int block = 0; block < blocks; ++block) {
        for (const bool on : {false, true}) {
            co_await call(api, "POST", "/php/xdebug", on ? R"({"enabled":true})" : R"({"enabled":false})");
            for (const auto& [what, path] : pages) {
                // These warm-up requests are not recorded, so neither state pays for a freshly
                // started worker.
                for (int i = 0; i < 5; ++i) // a worker started, its caches warm
                    timedGet(nginx, "bench.test", path);
                for (int i = 0; i < perBlock; ++i)
                    times[on ? 1 : 0][path].append(timedGet(nginx, "bench.test", path));
            }
        }
    }
    for (const auto& [what, path] : pages) {
        // Only the MariaDB page is judged; the other two pages are printed for comparison.
        const double off = middle(times[0].value(path)), on = middle(times[1].value(path));
        std::printf("  %-28s off %7.2f ms, on %7.2f ms: %5.2f x\n", what, off, on, on / off);
        if (path == "/db.php")
            ok &= judge("MariaDB page, on without trigger / off", on / off, 1.3, "x");
    }
    // Leaves Xdebug off for the mail part and for whatever runs after this.
    co_await call(api, "POST", "/php/xdebug", R"({"enabled":false})");

    // A mail from mail(): from the page's answer until the catcher's page lists it.
    const int mails = quick ? 10 : 20;
    std::printf("\nA mail from mail(), from the page's answer to the catcher listing it (%d mails)\n", mails);
    QList<double> readable;
    for (int n = 0; n < mails; ++n) {
        QByteArray answer;
        timedGet(nginx, "bench.test", "/mail.php?n=" + QByteArray::number(n), &answer);
        QElapsedTimer clock;
        clock.start();
        // The closing quote ends the match at the subject's end, so "bench mail 1" cannot be
        // matched inside a longer subject such as "bench mail 10".
        const QByteArray subject = "bench mail " + QByteArray::number(n) + '"';
        QByteArray listed;
        // The catcher is polled only when the page answered "sent". A refused mail, or one not
        // listed within 5 s, is recorded as 5000 ms, which is over the budget.
        while (answer == "sent" && !listed.contains(subject) && clock.elapsed() < 5000)
            timedGet(catcher, "127.0.0.1", "/email", &listed);
        readable.append(listed.contains(subject) ? msSince(clock) : 5000.0);
    }
    ok &= judge("readable in the catcher after the page (median)", middle(readable), 500, "ms");
    // Prints the worst mail's time without judging it.
    std::printf("  %-52s %9.2f ms\n", "(slowest)", *std::max_element(readable.begin(), readable.end()));
    co_return ok;
}
