// The daemon's page in a real browser (headless chromium): the token asked for, a wrong one
// refused, the services and projects listed, a service stopped from the keyboard and its row
// changing, another changed from outside arriving over the page's WebSocket.
// With BREVANT_SCREENSHOTS=<folder> it also saves the page, light and dark.

#include "DevdTestSupport.h"
#include "WebDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

using namespace brevant;
using namespace brevant::devd;
using namespace brevant::devd::test;

namespace {

constexpr int kWaitMs = 10'000;

// A script that returns the text of `selector` in the row of `service`.
QString rowText(const QString& service, const QString& selector) {
    return QStringLiteral("const row = document.querySelector('tr[data-service=\"%1\"]');"
                          "return row ? row.querySelector('%2').textContent : null;")
        .arg(service, selector);
}

} // namespace

class DevdBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void tokenAskedServicesListedOneStoppedFromTheKeyboard();

private:
    QString evaluate(const QString& script);
    void saveScreenshot(const QString& name);

    std::unique_ptr<TestDaemon> m_daemon;
    std::unique_ptr<WebDriver> m_browser;
};

void DevdBrowserTest::initTestCase() {
    m_daemon = std::make_unique<TestDaemon>();
    QString why;
    QVERIFY2(m_daemon->start(&why), qPrintable(why));
    for (const char* service : {"apache", "mariadb", "php-fpm", "mailhog"})
        QCOMPARE(m_daemon->raw("POST", QStringLiteral("/api/services/%1/start").arg(service)).status, 200);
    QCOMPARE(m_daemon->raw("POST", "/api/vhosts",
                           R"({"name":"shop","domain":"shop.test","webServer":"nginx","phpVersion":"8.3","sslEnabled":false,"createDatabase":false})")
                 .status,
             200);
    QCOMPARE(m_daemon->raw("POST", "/api/vhosts",
                           R"({"name":"blog","domain":"blog.test","webServer":"apache","phpVersion":"8.2","sslEnabled":false,"createDatabase":false})")
                 .status,
             200);
    m_browser = std::make_unique<WebDriver>();
    QVERIFY2(m_browser->start(960, 1000), qPrintable(m_browser->error()));
}

void DevdBrowserTest::cleanupTestCase() {
    m_browser.reset();
    m_daemon.reset();
}

QString DevdBrowserTest::evaluate(const QString& script) {
    const std::optional<QJsonValue> value = m_browser->run(script);
    if (!value)
        return QStringLiteral("<failed: %1>").arg(m_browser->error());
    return value->isString() ? value->toString() : QString::fromUtf8(QJsonDocument(QJsonArray{*value}).toJson());
}

void DevdBrowserTest::saveScreenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("BREVANT_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_browser->screenshot());
}

void DevdBrowserTest::tokenAskedServicesListedOneStoppedFromTheKeyboard() {
    WebDriver& b = *m_browser;
    const QString token = m_daemon->token();
    QVERIFY2(b.open(m_daemon->baseURL() + "/"), qPrintable(b.error()));

    // The page asks for the token, its field focused; a wrong one is refused and asked again.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("return document.activeElement.id;"), QStringLiteral("token"), kWaitMs);
    QCOMPARE(b.accessibleName(b.find("#token")), QStringLiteral("Auth token"));
    saveScreenshot(QStringLiteral("webpanel-token.png"));
    QVERIFY2(b.typeIntoFocused(QStringLiteral("not-the-token\uE007")), qPrintable(b.error()));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate("return document.getElementById('token-error').textContent;").contains("refused"),
                             kWaitMs);
    QCOMPARE(evaluate("return document.activeElement.id;"), QStringLiteral("token"));
    QCOMPARE(evaluate("return String(sessionStorage.length);"), QStringLiteral("0"));

    // The right one, pasted and sent with Enter: the services and projects appear.
    QVERIFY(b.typeIntoFocused(token + QStringLiteral("\uE007")));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("return String(document.querySelectorAll('#service-rows tr').length);"),
                              QStringLiteral("7"), kWaitMs);
    QCOMPARE(evaluate(rowText("apache", ".status")), QStringLiteral("Running"));
    QCOMPARE(evaluate(rowText("apache", ".port")), QStringLiteral(":8080"));
    QCOMPARE(evaluate(rowText("redis", ".status")), QStringLiteral("Stopped"));
    QCOMPARE(evaluate("return document.getElementById('summary').textContent;"), QStringLiteral("4/7 active"));
    QCOMPARE(evaluate("return [...document.querySelectorAll('a.site')].map(a => a.href).sort().join(' ');"),
             QStringLiteral("http://blog.test:8080/ http://shop.test:8081/"));
    // The live channel opened with the token in its protocol offer.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("return document.getElementById('connection-text').textContent;"),
                              QStringLiteral("Live"), kWaitMs);
    QVERIFY(!m_daemon->logLines().filter(QRegularExpression("^GET /ws 101")).isEmpty());
    // The token is kept for the tab's session, and nowhere in the page or its address.
    QCOMPARE(evaluate("return sessionStorage.getItem('brevant.token');"), token);
    QVERIFY(!evaluate("return location.href + document.documentElement.outerHTML;").contains(token));
    saveScreenshot(QStringLiteral("webpanel.png"));
    QVERIFY(b.preferDark(true));
    saveScreenshot(QStringLiteral("webpanel-dark.png"));
    QVERIFY(b.preferDark(false));

    // From the keyboard: Tab reaches Apache's button, Enter stops it, its row changes and the
    // button, now Start, keeps the focus.
    QVERIFY(b.typeIntoFocused(QStringLiteral("\uE004")));
    QCOMPARE(evaluate("return document.activeElement.getAttribute('aria-label');"), QStringLiteral("Stop Apache"));
    QCOMPARE(b.accessibleName(b.find("tr[data-service=\"apache\"] button")), QStringLiteral("Stop Apache"));
    QVERIFY(b.typeIntoFocused(QStringLiteral("\uE007")));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(rowText("apache", ".status")), QStringLiteral("Stopped"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(rowText("apache", "button")), QStringLiteral("Start"), kWaitMs);
    QCOMPARE(evaluate("return document.activeElement.getAttribute('aria-label');"), QStringLiteral("Start Apache"));
    QVERIFY(m_daemon->raw("GET", "/api/status").body.contains(R"({"name":"apache","status":"stopped")"));

    // A change made elsewhere reaches the page over its WebSocket.
    QCOMPARE(m_daemon->raw("POST", "/api/services/redis/start").status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(rowText("redis", ".status")), QStringLiteral("Running"), kWaitMs);

    // A reload keeps the session's token; forgetting it asks again.
    QVERIFY(b.open(m_daemon->baseURL() + "/"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("return String(document.querySelectorAll('#service-rows tr').length);"),
                              QStringLiteral("7"), kWaitMs);
    QVERIFY(b.click(b.find("#forget")));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("return document.activeElement.id;"), QStringLiteral("token"), kWaitMs);
    QCOMPARE(evaluate("return String(sessionStorage.length);"), QStringLiteral("0"));
}

int main(int argc, char** argv) {
    if (!WebDriver::available()) {
        std::puts("skip: the browser test needs chromium and chromium-driver (scripts/setup installs them)");
        return 77;
    }
    QCoreApplication app(argc, argv);
    DevdBrowserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DevdBrowserTest.moc"
