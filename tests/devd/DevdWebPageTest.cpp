// The daemon's own page at "/": public, but only under the daemon's own names and with a policy
// that keeps it to itself; its WebSocket takes the token from the subprotocol offer, and only
// from the daemon's own page.

#include "DevdTestSupport.h"

#include "DevdConfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

using namespace brevant;
using namespace brevant::devd;
using namespace brevant::devd::test;

namespace {

// A token that is no valid subprotocol name as it stands: the page must encode it.
const QByteArray kToken = "t0k/en+ä=";

QByteArray offerOf(const QByteArray& token) {
    return "bearer." + token.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The value of the header `name` in a raw answer, or nothing.
std::optional<QByteArray> header(const QByteArray& answer, const QByteArray& name) {
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

QByteArray bodyOf(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

} // namespace

class DevdWebPageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageIsPublicUnderTheDaemonsOwnNamesOnly();
    void everythingElseStillNeedsTheToken();
    void webSocketTakesTheTokenFromTheProtocolOffer();
    void webSocketFromAnotherSiteIsRefused();

private:
    RawExchange get(const QByteArray& path, const QByteArray& extra, const QByteArray& method = "GET") const;
    // Opens /ws offering `protocols`, with `origin` when not empty; true once open.
    bool openSocket(QWebSocket& socket, const QStringList& protocols, const QString& origin = {}) const;

    std::unique_ptr<TestDaemon> m_daemon;
};

void DevdWebPageTest::init() {
    // The daemon's own file, its token replaced as a user may edit it.
    m_daemon = std::make_unique<TestDaemon>();
    QString why;
    QVERIFY2(m_daemon->start(&why), qPrintable(why));
    QFile file(m_daemon->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    config.insert(QStringLiteral("authToken"), QString::fromUtf8(kToken));
    QVERIFY(writeFileAtomically(m_daemon->configPath(), QJsonDocument(config).toJson(), false, &why));
    QVERIFY2(m_daemon->restart(&why), qPrintable(why));
    QCOMPARE(m_daemon->token().toUtf8(), kToken);
}

void DevdWebPageTest::cleanup() {
    m_daemon.reset();
}

RawExchange DevdWebPageTest::get(const QByteArray& path, const QByteArray& extra, const QByteArray& method) const {
    return exchange(m_daemon->port(), method + ' ' + path + " HTTP/1.1\r\n" + extra + "Connection: close\r\n\r\n");
}

bool DevdWebPageTest::openSocket(QWebSocket& socket, const QStringList& protocols, const QString& origin) const {
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_daemon->port())));
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin.toUtf8());
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(protocols);
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy failed(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    QSignalSpy closed(&socket, &QWebSocket::disconnected);
    socket.open(request, options);
    QElapsedTimer clock;
    clock.start();
    while (connected.size() + failed.size() + closed.size() == 0 && clock.elapsed() < 5000)
        QTest::qWait(5);
    return !connected.isEmpty();
}

void DevdWebPageTest::pageIsPublicUnderTheDaemonsOwnNamesOnly() {
    const QByteArray port = QByteArray::number(m_daemon->port());
    struct File {
        QByteArray path, type, inBody;
    };
    const File files[] = {{"/", "text/html; charset=utf-8", "<script src=\"/panel.js\" defer></script>"},
                          {"/panel.js", "text/javascript; charset=utf-8", "Authorization"},
                          {"/panel.css", "text/css; charset=utf-8", "prefers-color-scheme: dark"},
                          {"/icon.svg", "image/svg+xml", "<svg"}};
    for (const File& file : files) {
        const RawExchange page = get(file.path, "Host: 127.0.0.1:" + port + "\r\n");
        QCOMPARE(page.status, 200);
        QCOMPARE(header(page.answer, "content-type"), std::optional(file.type));
        QVERIFY2(bodyOf(page.answer).contains(file.inBody), file.path.constData());
        const QByteArray policy = header(page.answer, "content-security-policy").value_or("");
        QVERIFY(policy.contains("default-src 'none'") && policy.contains("script-src 'self'"));
        QVERIFY(!policy.contains("unsafe"));
        QCOMPARE(header(page.answer, "x-content-type-options"), std::optional<QByteArray>("nosniff"));
        QVERIFY(!page.answer.contains(kToken));
    }
    // Every script of the page is a file of its own: the policy forbids inline ones.
    const QByteArray html = bodyOf(get("/", "Host: 127.0.0.1:" + port + "\r\n").answer);
    QCOMPARE(html.count("<script"), html.count("<script src="));
    QVERIFY(!html.contains(" style=") && !QRegularExpression("\\son[a-z]+=").match(html).hasMatch());

    QCOMPARE(get("/", "Host: LOCALHOST:" + port + "\r\n").status, 200);
    const RawExchange head = get("/", "Host: localhost:" + port + "\r\n", "HEAD");
    QCOMPARE(head.status, 200);
    QVERIFY(bodyOf(head.answer).isEmpty());

    // A rebinding site reaches the port under its own name; a name without the port is not ours.
    for (const QByteArray& host : {"evil.test:" + port, QByteArray("127.0.0.1"), "127.0.0.2:" + port,
                                   "localhost:" + QByteArray::number(m_daemon->port() + 1)}) {
        const RawExchange refused = get("/", "Host: " + host + "\r\n");
        QCOMPARE(refused.status, 403);
        QVERIFY(!bodyOf(refused.answer).contains("<html"));
    }
    QCOMPARE(get("/", {}).status, 403);
    QCOMPARE(get("/", "Host: 127.0.0.1:" + port + "\r\nHost: evil.test:" + port + "\r\n").status, 403);
}

void DevdWebPageTest::everythingElseStillNeedsTheToken() {
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(m_daemon->port()) + "\r\n";
    QCOMPARE(get("/index.html", host).status, 401);
    QCOMPARE(get("/", host, "POST").status, 401);
    QCOMPARE(get("/api/status", host).status, 401);
    QCOMPARE(get("/api/config/credentials", host).status, 401);
    // A body is never read without the token, even on the page's own path.
    QCOMPARE(get("/", host + "Content-Length: 5\r\n").status, 401);

    // The API's answers, token and passwords among them, are never cached or sniffed.
    const RawExchange secrets =
        get("/api/config/credentials", host + "Authorization: Bearer " + kToken + "\r\n");
    QCOMPARE(secrets.status, 200);
    QCOMPARE(header(secrets.answer, "cache-control"), std::optional<QByteArray>("no-store"));
    QCOMPARE(header(secrets.answer, "x-content-type-options"), std::optional<QByteArray>("nosniff"));
    QCOMPARE(header(secrets.answer, "content-type"), std::optional<QByteArray>("application/json"));
}

void DevdWebPageTest::webSocketTakesTheTokenFromTheProtocolOffer() {
    const QString offer = QString::fromLatin1(offerOf(kToken));
    QWebSocket page;
    QVERIFY(openSocket(page, {QStringLiteral("brevant"), offer},
                       QStringLiteral("http://127.0.0.1:%1").arg(m_daemon->port())));
    // The answer names the plain protocol, never the offer that holds the token.
    QCOMPARE(page.subprotocol(), QStringLiteral("brevant"));
    QSignalSpy messages(&page, &QWebSocket::textMessageReceived);
    QCOMPARE(m_daemon->raw("POST", "/api/services/redis/start").status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 3000);

    QWebSocket fromLocalhost;
    QVERIFY(openSocket(fromLocalhost, {QStringLiteral("brevant"), offer},
                       QStringLiteral("http://localhost:%1").arg(m_daemon->port())));

    for (const QByteArray& wrong : {offerOf("t0k/en+ä"), offerOf(kToken + "x"), QByteArray("bearer.!!"),
                                    QByteArray("bearer.")}) {
        QWebSocket refused;
        QVERIFY2(!openSocket(refused, {QStringLiteral("brevant"), QString::fromLatin1(wrong)}), wrong.constData());
        QVERIFY2(refused.errorString().contains(QStringLiteral("401")), qPrintable(refused.errorString()));
    }
    // The desktop panel's header still works, and names no protocol.
    QWebSocket desktop;
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_daemon->port())));
    request.setRawHeader("Authorization", "Bearer " + kToken);
    QSignalSpy connected(&desktop, &QWebSocket::connected);
    desktop.open(request);
    QVERIFY(connected.wait(5000));
    QVERIFY(desktop.subprotocol().isEmpty());
}

void DevdWebPageTest::webSocketFromAnotherSiteIsRefused() {
    const QString offer = QString::fromLatin1(offerOf(kToken));
    const QString port = QString::number(m_daemon->port());
    for (const QString& origin : {QStringLiteral("http://evil.test:") + port, QStringLiteral("null"),
                                  QStringLiteral("https://127.0.0.1:") + port, QStringLiteral("http://127.0.0.1")}) {
        QWebSocket socket;
        QVERIFY2(!openSocket(socket, {QStringLiteral("brevant"), offer}, origin), qPrintable(origin));
        QVERIFY2(socket.errorString().contains(QStringLiteral("403")), qPrintable(socket.errorString()));
    }
    // The right token in the header does not make another site's page welcome either.
    const RawExchange withHeader = exchange(
        m_daemon->port(), "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + port.toLatin1() +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://evil.test\r\n"
                              "Authorization: Bearer " + kToken + "\r\n\r\n");
    QCOMPARE(withHeader.status, 403);
}

QTEST_GUILESS_MAIN(DevdWebPageTest)
#include "DevdWebPageTest.moc"
