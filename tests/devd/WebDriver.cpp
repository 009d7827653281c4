/*
 * Drives headless Chromium through chromedriver using the W3C WebDriver HTTP protocol. start
 * launches chromedriver on a free loopback port, polls it until it answers, then opens a browser
 * session with a throwaway profile; every other method sends one request on that session, so start
 * must succeed first. call is the single path to chromedriver: it returns the reply's "value" on
 * HTTP 200 and otherwise stores a message in m_error. The destructor deletes the session before
 * ending chromedriver.
 */
#include "WebDriver.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

namespace brevant::devd::test {

namespace {

// The key under which WebDriver replies carry an element's reference.
const QString kElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

QString findProgram(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Binds port 0 to learn a free port and releases it when the probe goes out of scope; 0 means no
// port could be bound.
quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

WebDriver::WebDriver() {
    // Requests to chromedriver on loopback must not be routed through any proxy set in the
    // environment.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

WebDriver::~WebDriver() {
    // Deleting the session first lets chromedriver close the browser before chromedriver itself is
    // ended.
    if (!m_session.isEmpty())
        call("DELETE", QStringLiteral("/session/") + m_session);
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        // Sends SIGTERM first and kills only when chromedriver has not ended within five seconds.
        if (!m_driver.waitForFinished(5000))
            m_driver.kill();
        m_driver.waitForFinished(5000);
    }
}

bool WebDriver::available() {
    return !findProgram("chromium").isEmpty() && !findProgram("chromedriver").isEmpty();
}

bool WebDriver::start(int width, int height) {
    const quint16 port = freePort();
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_driver.setStandardOutputFile(QProcess::nullDevice());
    m_driver.start(findProgram("chromedriver"), {QStringLiteral("--port=%1").arg(port)});
    if (!m_driver.waitForStarted(5000)) {
        m_error = QStringLiteral("chromedriver did not start: ") + m_driver.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    std::optional<QJsonValue> status;
    // chromedriver needs a moment to listen after it starts; /status is tried every 50 ms for up
    // to fifteen seconds, with failed connections coming back empty.
    while (!(status = call("GET", QStringLiteral("/status"))) && clock.elapsed() < 15'000)
        QTest::qWait(50);
    if (!status)
        return false;

    // Root needs --no-sandbox; nothing may reach beyond loopback or keep state between runs.
    const QJsonArray arguments = {
        QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--no-proxy-server"),
        QStringLiteral("--disable-dev-shm-usage"), QStringLiteral("--hide-scrollbars"),
        QStringLiteral("--user-data-dir=") + m_profile.path(),
        QStringLiteral("--window-size=%1,%2").arg(width).arg(height)};
    const QJsonObject chrome = {{QStringLiteral("binary"), findProgram("chromium")},
                                {QStringLiteral("args"), arguments}};
    const QJsonObject capabilities = {
        {QStringLiteral("alwaysMatch"),
         QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                     {QStringLiteral("goog:chromeOptions"), chrome}}}};
    const std::optional<QJsonValue> session =
        call("POST", QStringLiteral("/session"), QJsonObject{{QStringLiteral("capabilities"), capabilities}});
    if (!session)
        return false;
    // A reply without a session id counts as failure, and later calls would otherwise address an
    // empty session.
    m_session = session->toObject().value(QStringLiteral("sessionId")).toString();
    return !m_session.isEmpty();
}

std::optional<QJsonValue> WebDriver::call(const QByteArray& method, const QString& path, const QJsonValue& body) {
    QNetworkRequest request(QUrl(m_base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(60'000);
    // A POST without a body still sends "{}", since WebDriver expects a JSON object; GET and
    // DELETE send nothing.
    const QByteArray payload = body.isUndefined() || body.isNull()
                                   ? (method == "POST" ? QByteArray("{}") : QByteArray())
                                   : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, payload);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The wait of seventy seconds outlasts the sixty-second transfer timeout, so the reply has
    // finished by the time it is read.
    finished.wait(70'000);
    const QJsonValue value = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("value"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString transport = reply->errorString();
    // The reply is deleted only after its body, status and error text are taken.
    delete reply;
    if (status == 200)
        return value;
    // A WebDriver error carries its own message in "value"; without one, the network error text is
    // kept.
    m_error = value.isObject() ? value.toObject().value(QStringLiteral("message")).toString() : transport;
    return std::nullopt;
}

bool WebDriver::open(const QString& url) {
    return call("POST", QStringLiteral("/session/%1/url").arg(m_session), QJsonObject{{QStringLiteral("url"), url}})
        .has_value();
}

std::optional<QJsonValue> WebDriver::run(const QString& script, const QJsonArray& arguments) {
    return call("POST", QStringLiteral("/session/%1/execute/sync").arg(m_session),
                QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}});
}

QString WebDriver::find(const QString& css) {
    const std::optional<QJsonValue> found =
        call("POST", QStringLiteral("/session/%1/element").arg(m_session),
             QJsonObject{{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), css}});
    // Returns the reference of the first element matching the selector, or an empty string when
    // none matches.
    return found ? found->toObject().value(kElementKey).toString() : QString();
}

bool WebDriver::typeIntoFocused(const QString& keys) {
    // Types into whatever element has focus, asked from the browser, rather than into a found
    // element.
    const std::optional<QJsonValue> active = call("GET", QStringLiteral("/session/%1/element/active").arg(m_session));
    if (!active)
        return false;
    const QString element = active->toObject().value(kElementKey).toString();
    return call("POST", QStringLiteral("/session/%1/element/%2/value").arg(m_session, element),
                QJsonObject{{QStringLiteral("text"), keys}})
        .has_value();
}

bool WebDriver::click(const QString& element) {
    return call("POST", QStringLiteral("/session/%1/element/%2/click").arg(m_session, element)).has_value();
}

QString WebDriver::accessibleName(const QString& element) {
    // Returns the element's computed accessible label, or an empty string when the call fails.
    return call("GET", QStringLiteral("/session/%1/element/%2/computedlabel").arg(m_session, element))
        .value_or(QJsonValue())
        .toString();
}

bool WebDriver::preferDark(bool dark) {
    const QJsonObject feature = {{QStringLiteral("name"), QStringLiteral("prefers-color-scheme")},
                                 {QStringLiteral("value"), dark ? QStringLiteral("dark") : QStringLiteral("light")}};
    const QJsonObject params = {{QStringLiteral("features"), QJsonArray{feature}}};
    // Sends a Chrome DevTools Protocol command through chromedriver's extension endpoint, setting
    // prefers-color-scheme for the session's pages.
    return call("POST", QStringLiteral("/session/%1/goog/cdp/execute").arg(m_session),
                QJsonObject{{QStringLiteral("cmd"), QStringLiteral("Emulation.setEmulatedMedia")},
                            {QStringLiteral("params"), params}})
        .has_value();
}

QByteArray WebDriver::screenshot() {
    const std::optional<QJsonValue> png = call("GET", QStringLiteral("/session/%1/screenshot").arg(m_session));
    // The screenshot arrives as base64 PNG data; a failed call gives an empty array.
    return png ? QByteArray::fromBase64(png->toString().toLatin1()) : QByteArray();
}

} // namespace brevant::devd::test
