#pragma once

// Headless chromium driven through Debian's chromedriver over the W3C WebDriver protocol, for the
// daemon page's browser test. Every call waits for its answer; a failed one leaves WebDriver's
// own message in error().

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace brevant::devd::test {

class WebDriver {
public:
    WebDriver();
    ~WebDriver(); // ends the session, the browser and the driver

    // Both programs are installed (scripts/setup installs them).
    static bool available();
    // Starts chromedriver on a free loopback port and a session with a fresh profile.
    bool start(int width, int height);
    const QString& error() const { return m_error; }

    bool open(const QString& url);
    // The result of `script` (a function body run in the page), or nothing when it threw.
    std::optional<QJsonValue> run(const QString& script, const QJsonArray& arguments = {});
    // The element id of the first match of `css`, or empty.
    QString find(const QString& css);
    // Types `keys` into the focused element; "\uE004" is Tab, "\uE007" Enter.
    bool typeIntoFocused(const QString& keys);
    bool click(const QString& element);
    // The accessible name the browser computes for the element.
    QString accessibleName(const QString& element);
    // Light or dark, as the desktop's colour scheme would choose.
    bool preferDark(bool dark);
    QByteArray screenshot();

private:
    std::optional<QJsonValue> call(const QByteArray& method, const QString& path, const QJsonValue& body = {});

    QProcess m_driver;
    QTemporaryDir m_profile;
    QNetworkAccessManager m_network;
    QString m_base;
    QString m_session;
    QString m_error;
};

} // namespace brevant::devd::test
