#include "ConfinedFiles.h"
#include "OwnerWork.h"
#include "ProcessRun.h"
#include "ServiceRecipe.h"

#include <QSysInfo>

namespace brevant::devd {

namespace {

const QString kServer = QStringLiteral("/usr/sbin/mariadbd");
const QString kInstallDb = QStringLiteral("/usr/bin/mariadb-install-db");
const QString kAdmin = QStringLiteral("/usr/bin/mariadb-admin");

QString sqlText(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\\', QLatin1StringView("\\\\")).replace(u'\'', QLatin1StringView("\\'"));
    return u'\'' + quoted + u'\'';
}

class MariadbRecipe : public ServiceRecipe {
public:
    QString name() const override { return QStringLiteral("mariadb"); }
    QString title() const override { return QStringLiteral("MariaDB"); }
    QList<Requirement> requirements(const StackContext&) const override {
        const QString remedy = QStringLiteral("sudo apt install mariadb-server mariadb-client");
        return {{kServer, QStringLiteral("the Debian package mariadb-server"), remedy},
                {kInstallDb, QStringLiteral("the Debian package mariadb-server"), remedy},
                {kAdmin, QStringLiteral("the Debian package mariadb-client"), remedy}};
    }
    std::optional<quint16> port(const StackContext& c) const override { return static_cast<quint16>(c.ports.mariadb); }
    // InnoDB writes its buffers out on a clean stop; a large one takes a while.
    std::chrono::milliseconds stopGrace() const override { return std::chrono::seconds(30); }
    QStringList pidFiles() const override { return {QStringLiteral("mariadb.pid")}; }
    // A SIGTERM that reaches mariadbd while it starts (before its signal thread runs) is never acted
    // on: it would outlive the daemon. InnoDB's recovery makes SIGKILL as safe as a power cut, and
    // every commit is on disk before it is acknowledged.
    int deathSignal() const override { return SIGKILL; }
    // The first start initialises the data folder (about five seconds).
    std::chrono::milliseconds readyLimit() const override { return std::chrono::seconds(90); }
    std::chrono::milliseconds probeInterval() const override { return std::chrono::milliseconds(25); }

    QCoro::Task<std::optional<QString>> prepare(const StackContext& c) override {
        if (auto failed = makeDataFolders(c))
            co_return failed;
        if (auto failed = writeConfig(c, QStringLiteral("mariadb.cnf"), QStringLiteral("mariadb.cnf"),
                                      {{QStringLiteral("port"), QString::number(c.ports.mariadb)}}))
            co_return failed;
        QString why;
        // The client settings hold the root password: the owner's, and only the owner's.
        const QByteArray client = QStringLiteral("# Written by brevant-devd: the stack's MariaDB as root.\n"
                                                 "[client]\nuser = root\npassword = \"%1\"\nsocket = %2\nport = %3\n")
                                      .arg(c.mariadbRootPassword, c.mariadbSocket())
                                      .arg(c.ports.mariadb)
                                      .toUtf8();
        if (!c.store.writeOwnedFile(QStringLiteral("conf/mariadb-client.cnf"), client, 0600, &why))
            co_return why;
        if (!c.store.writeOwnedFile(QStringLiteral("conf/mariadb-init.sql"), initSql(c), 0600, &why))
            co_return why;
        // The owner's folder: looked at without following a link.
        QString unreachable;
        if (confined::status(c.store.root(), StackContext::dataRelative(name()) + QStringLiteral("/db/mysql"), &unreachable))
            co_return std::nullopt;
        if (!unreachable.isEmpty())
            co_return unreachable;

        // The first start: a new data folder, as the owner, logged like the server itself.
        RunPlan install;
        install.program = kInstallDb;
        install.arguments = {QStringLiteral("--defaults-file=") + c.confFile(QStringLiteral("mariadb.cnf")),
                             QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")};
        install.workingDirectory = c.dataOf(name());
        install.runAs = c.owner;
        install.limit = std::chrono::minutes(2);
        install.umask = 077;
        const ProcessOutcome run = co_await runProcess(install);
        if (!run.succeeded()) {
            // Half a data folder would make every later start fail the same way. Removed as the
            // owner: the folder is the owner's, and may by now be anything.
            co_await asOwner::removeTree(c.owner, c.dataOf(name()) + QStringLiteral("/db"));
            co_return QStringLiteral("its data folder could not be initialised: %1").arg(run.errorTail());
        }
        co_return std::nullopt;
    }
    Launch launch(const StackContext& c) const override {
        // --defaults-file must come first, or the system's /etc/mysql is read as well.
        return {kServer,
                {QStringLiteral("--defaults-file=") + c.confFile(QStringLiteral("mariadb.cnf")),
                 QStringLiteral("--init-file=") + c.confFile(QStringLiteral("mariadb-init.sql"))},
                {}};
    }
    // A ping that logs in: a bare connection would be logged as an aborted one.
    QCoro::Task<bool> ready(const StackContext& c) override {
        RunPlan ping;
        ping.program = kAdmin;
        ping.arguments = {QStringLiteral("--defaults-file=") + c.mariadbClientFile(), QStringLiteral("--connect-timeout=1"),
                          QStringLiteral("ping")};
        ping.runAs = c.owner;
        ping.limit = std::chrono::seconds(5);
        const ProcessOutcome run = co_await runProcess(ping);
        co_return run.succeeded();
    }
    // The password has been applied; it need not lie around in a second file.
    void whenReady(const StackContext& c) override {
        QString why;
        confined::removeFile(c.store.root(), QStringLiteral("conf/mariadb-init.sql"), &why);
    }

private:
    // Run by the server at every start: root has the password the daemon reveals, from the
    // socket and from loopback, and the accounts a fresh data folder has for other hosts go.
    static QByteArray initSql(const StackContext& c) {
        const QString password = sqlText(c.mariadbRootPassword);
        QStringList lines;
        for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
            const QString account = QStringLiteral("'root'@'%1'").arg(QLatin1StringView(host));
            lines << QStringLiteral("CREATE USER IF NOT EXISTS %1 IDENTIFIED BY %2;").arg(account, password)
                  << QStringLiteral("ALTER USER %1 IDENTIFIED BY %2;").arg(account, password)
                  << QStringLiteral("GRANT ALL PRIVILEGES ON *.* TO %1 WITH GRANT OPTION;").arg(account);
        }
        lines << QStringLiteral("DROP USER IF EXISTS ''@'localhost';");
        const QString hostName = QSysInfo::machineHostName();
        if (!hostName.isEmpty() && hostName != QLatin1StringView("localhost")) {
            const QString host = sqlText(hostName);
            lines << QStringLiteral("DROP USER IF EXISTS ''@%1;").arg(host) << QStringLiteral("DROP USER IF EXISTS 'root'@%1;").arg(host);
        }
        return lines.join(u'\n').toUtf8() + '\n';
    }
};

} // namespace

std::unique_ptr<ServiceRecipe> makeMariadbRecipe() {
    return std::make_unique<MariadbRecipe>();
}

} // namespace brevant::devd
