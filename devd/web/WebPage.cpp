#include "WebPage.h"

#include <QFile>
#include <QHash>

namespace brevant::devd {

namespace {

struct PageFile {
    const char* resource;
    QByteArray type;
};

const QHash<QString, PageFile>& pageFiles() {
    static const QHash<QString, PageFile> files = {
        {QStringLiteral("/"), {":/web/index.html", QByteArrayLiteral("text/html; charset=utf-8")}},
        {QStringLiteral("/panel.css"), {":/web/panel.css", QByteArrayLiteral("text/css; charset=utf-8")}},
        {QStringLiteral("/panel.js"), {":/web/panel.js", QByteArrayLiteral("text/javascript; charset=utf-8")}},
        {QStringLiteral("/icon.svg"), {":/web/icon.svg", QByteArrayLiteral("image/svg+xml")}},
    };
    return files;
}

// No inline script or style, nothing from elsewhere, no framing, no form that could put the
// token into an address should the script fail.
constexpr char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: DENY\r\n"
    "Cross-Origin-Opener-Policy: same-origin\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n";

} // namespace

bool isPageRequest(const RequestHead& head) {
    if (head.method != "GET" && head.method != "HEAD")
        return false;
    // A request with a body is no page request; it needs the token before a byte is read.
    const BodyFraming framing = head.framing();
    const auto* sized = std::get_if<LengthBody>(&framing);
    if (!std::holds_alternative<NoBody>(framing) && !(sized && sized->length == 0))
        return false;
    return pageFiles().contains(head.path);
}

Reply pageFile(const QString& path) {
    const PageFile file = pageFiles().value(path);
    QFile resource(QString::fromLatin1(file.resource));
    if (!resource.open(QIODevice::ReadOnly))
        return failure(500, QStringLiteral("PAGE_MISSING"),
                       QStringLiteral("The page's file %1 is not built into brevant-devd.").arg(path));
    Reply reply;
    reply.body = resource.readAll();
    reply.contentType = file.type;
    reply.headers = QByteArray(kSecurityHeaders);
    return reply;
}

Reply foreignHostRefusal(quint16 port) {
    return failure(403, QStringLiteral("FOREIGN_HOST"),
                   QStringLiteral("This page is served at http://127.0.0.1:%1/ and http://localhost:%1/ only.")
                       .arg(port));
}

} // namespace brevant::devd
