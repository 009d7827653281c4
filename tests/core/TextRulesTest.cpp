// The shared text and list rules, as tables.

#include "ProjectLinks.h"
#include "TextRules.h"

#include <QTest>

using namespace brevant;

namespace {
// Builds a status row from Latin-1 literals; only name and status are set, so every other field
// keeps its default.
ServiceStatus svc(const char* name, const char* status) {
    ServiceStatus s;
    s.name = QString::fromLatin1(name);
    s.status = QString::fromLatin1(status);
    return s;
}
// Reduces a service list to its names in order, so a QCOMPARE shows which rows were kept and in
// what sequence.
QStringList names(const QList<ServiceStatus>& list) {
    QStringList out;
    for (const auto& s : list)
        out << s.name;
    return out;
}
} // namespace

class TextRulesTest : public QObject {
    Q_OBJECT
private slots:
    // The rows put the switch from MB to GB at exactly 1 GiB: 1073741823 bytes is 1023.999… MiB,
    // shown rounded as 1024MB, while 1073741824 would be GB. 750000000 / 1048576 = 715.26 gives
    // 715MB, and 1.5 GiB is expected as 2GB.
    void formatBytesTable_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("16 GiB") << qint64(17179869184) << "16GB";
        QTest::newRow("512 MiB") << qint64(536870912) << "512MB";
        QTest::newRow("just under 1 GiB") << qint64(1073741823) << "1024MB";
        QTest::newRow("zero") << qint64(0) << "0MB";
        QTest::newRow("32 GiB") << qint64(34359738368) << "32GB";
        QTest::newRow("24 GiB") << qint64(25769803776) << "24GB";
        QTest::newRow("750 MB free") << qint64(750000000) << "715MB";
        QTest::newRow("1.5 GiB rounds to even") << qint64(1610612736) << "2GB";
    }
    void formatBytesTable() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }

    // Unlike formatBytes, these rows expect truncation and a space before the unit: 1536 bytes is
    // 1.5 KiB but shows as 1 KB, and 2097151 shows as 1 MB. MB is the largest unit, so 5 GiB reads
    // 5120 MB, and a negative count stays in bytes.
    void formatSizeTable_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "-5 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        QTest::newRow("1536") << qint64(1536) << "1 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1023 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1 MB";
        QTest::newRow("2 MiB - 1") << qint64(2097151) << "1 MB";
        QTest::newRow("5 GiB") << qint64(5368709120) << "5120 MB";
    }
    void formatSizeTable() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatSize(bytes), text);
    }

    // Only the first load average counts: 1.5 / 8 × 100 = 18.75, truncated to 18, while the 1.0
    // and 0.9 behind it are ignored. 12 / 4 gives 300, capped to 100, and an empty list or zero
    // cores gives 0 without dividing. The last two rows pin the results for a negative ratio and
    // for one below int's range.
    void cpuPercentTable_data() {
        QTest::addColumn<QList<double>>("load");
        QTest::addColumn<qint64>("cores");
        QTest::addColumn<int>("percent");
        QTest::newRow("1.5 on 8") << QList<double>{1.5, 1.0, 0.9} << qint64(8) << 18;
        QTest::newRow("12 on 4 capped") << QList<double>{12} << qint64(4) << 100;
        QTest::newRow("empty load") << QList<double>{} << qint64(4) << 0;
        QTest::newRow("zero cores") << QList<double>{3.0} << qint64(0) << 0;
        QTest::newRow("truncates") << QList<double>{0.999} << qint64(1) << 99;
        QTest::newRow("negative cores") << QList<double>{1.0} << qint64(-4) << -25;
        QTest::newRow("huge negative")
            << QList<double>{-1e300} << qint64(1) << std::numeric_limits<int>::min();
    }
    // Only the cpu fields are set on an otherwise default SystemInfo, so the result depends on
    // load and cores alone.
    void cpuPercentTable() {
        QFETCH(QList<double>, load);
        QFETCH(qint64, cores);
        QFETCH(int, percent);
        SystemInfo info;
        info.cpu.loadAverage = load;
        info.cpu.cores = cores;
        QCOMPARE(cpuPercent(info), percent);
    }

    // Words are split on whitespace only: each word's first letter is raised and the rest lowered,
    // runs of spaces survive, and a hyphen does not start a new word.
    void capitalization_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("mariadb") << "mariadb"
                                 << "Mariadb";
        QTest::newRow("NGINX") << "NGINX"
                               << "Nginx";
        QTest::newRow("words") << "hello  wORLD"
                               << "Hello  World";
        QTest::newRow("hyphen is inside a word") << "php-fpm"
                                                 << "Php-fpm";
        QTest::newRow("empty") << ""
                               << "";
    }
    void capitalization() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(capitalized(in), out);
    }

    // Status is matched exactly: "Running" with a capital does not count, so in the third list
    // only redis runs, and apache and nginx, neither running, both stay.
    void serviceFilter() {
        // Only apache runs: nginx is hidden.
        QList<ServiceStatus> s{svc("apache", "running"), svc("nginx", "stopped"), svc("mariadb", "running")};
        QCOMPARE(names(filteredServices(s)), (QStringList{"apache", "mariadb"}));
        QCOMPARE(activeCountText(s), QStringLiteral("2/3 active"));
        // Both run: both are listed (neither is idle) and counted.
        s = {svc("apache", "running"), svc("nginx", "running"), svc("redis", "stopped")};
        QCOMPARE(names(filteredServices(s)), (QStringList{"apache", "nginx", "redis"}));
        QCOMPARE(activeCountText(s), QStringLiteral("2/3 active"));
        // Neither runs: both are listed.
        s = {svc("nginx", "stopped"), svc("apache", "Running"), svc("redis", "running")};
        QCOMPARE(names(filteredServices(s)), (QStringList{"nginx", "apache", "redis"}));
        QCOMPARE(runningCount(s), 1);
        // Only the first element of a name decides; every duplicate of the other is hidden.
        s = {svc("nginx", "running"), svc("nginx", "stopped"), svc("apache", "stopped"),
             svc("apache", "running")};
        // Trace: the first nginx is running and the first apache is stopped, so both apache rows
        // go and both nginx rows stay, whatever their own status.
        QCOMPARE(names(filteredServices(s)), (QStringList{"nginx", "nginx"}));
        // An empty list gives an empty result.
        QCOMPARE(filteredServices({}).size(), 0);
    }

    // The optional second and third arguments act as a per-line and a total character limit, as
    // the calls below show.
    void shownLog() {
        QCOMPARE(brevant::shownLog(QStringLiteral("a\nb\n")), QStringLiteral("a\nb\n"));
        const QString one = QString(5000, QLatin1Char('x'));
        // The 5000-character line keeps its first 2000 characters and a marker naming the 3000
        // dropped, while the short lines around it pass unchanged.
        QCOMPARE(brevant::shownLog(QStringLiteral("start\n") + one + QStringLiteral("\nend"), 2000),
                 QStringLiteral("start\n") + QString(2000, QLatin1Char('x')) +
                     QStringLiteral(" \u2026 (3000 more characters)\nend"));
        // Over the total, the newest lines stay.
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines << QStringLiteral("line %1 ..").arg(i);
        QCOMPARE(brevant::shownLog(lines.join(QLatin1Char('\n')), 2000, 25),
                 QStringLiteral("line 8 ..\nline 9 .."));
        // A 5 MiB line costs its first 2,000 characters.
        QVERIFY(brevant::shownLog(QString(5 << 20, QLatin1Char('y'))).size() < 2100);
    }

    // Only a count of exactly 1 takes the singular, in both texts; 0 reads as plural.
    void virtualHostCount() {
        QCOMPARE(virtualHostCountText(0), QStringLiteral("0 virtual hosts"));
        QCOMPARE(virtualHostCountText(1), QStringLiteral("1 virtual host"));
        QCOMPARE(virtualHostCountText(12), QStringLiteral("12 virtual hosts"));
        // redis's "Running" is not counted, giving 2 of 3.
        QCOMPARE(runningServicesText({svc("nginx", "running"), svc("redis", "Running"), svc("pm2", "running")}),
                 QStringLiteral("2 of 3 services running"));
        QCOMPARE(runningServicesText({svc("nginx", "stopped")}), QStringLiteral("0 of 1 service running"));
    }

    // The port comes from the project's web server: nginx uses nginxHttp (8081), apache uses
    // apacheHttp (8080), and any other server gives no link. The server name matches in any case,
    // the host is lowercased, and an international name becomes its ASCII form. A domain carrying
    // a path or a port, or no domain at all, gives no link.
    void projectLinks_data() {
        QTest::addColumn<QString>("webServer");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("site"); // empty: none
        QTest::newRow("nginx") << "nginx" << "shop.test" << "http://shop.test:8081/";
        QTest::newRow("apache, any case") << "Apache" << "Blog.Test" << "http://blog.test:8080/";
        QTest::newRow("international") << "nginx" << QStringLiteral(u"b\u00fccher.test") << "http://xn--bcher-kva.test:8081/";
        QTest::newRow("another server") << "caddy" << "shop.test" << "";
        QTest::newRow("a path in the domain") << "nginx" << "shop.test/admin" << "";
        QTest::newRow("a port in the domain") << "nginx" << "shop.test:1" << "";
        QTest::newRow("no domain") << "nginx" << "" << "";
    }
    void projectLinks() {
        QFETCH(QString, webServer);
        QFETCH(QString, domain);
        QFETCH(QString, site);
        Project p;
        p.domain = domain;
        p.webServer = webServer;
        p.documentRoot = QStringLiteral("/opt/brevant/www/shop dir/public");
        AppConfig config;
        config.ports.nginxHttp = 8081;
        config.ports.apacheHttp = 8080;
        const std::optional<QUrl> url = projectSiteUrl(p, config);
        QCOMPARE(url ? url->toString() : QString(), site);
        QVERIFY(!projectSiteUrl(p, std::nullopt)); // the configuration not loaded yet
        // With both ports zero, no site URL is built even for a matching server.
        config.ports.nginxHttp = config.ports.apacheHttp = 0;
        QVERIFY(!projectSiteUrl(p, config));
        // The folder link needs an absolute document root. The space in it stays literal in the
        // string form, and the relative "www/shop" below gives none.
        QCOMPARE(projectFolderUrl(p)->toString(), QStringLiteral("file:///opt/brevant/www/shop dir/public"));
        p.documentRoot = QStringLiteral("www/shop");
        QVERIFY(!projectFolderUrl(p));
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TextRulesTest)
#include "TextRulesTest.moc"
