// The daemon's checks of names the peer gives: a name it accepts is one component inside its
// folder; a host name, an address and a PHP version it accepts are exactly what their grammars
// allow; and an address and a host name it accepts make one hosts line of two fields, nothing
// hidden in either.

#include "Names.h"
#include "Property.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>

namespace brevant::fuzz {

namespace {

void plainComponent(const QString& name) {
    if (!devd::isPlainComponent(name))
        return;
    const QString base = QStringLiteral("/opt/brevant/www");
    const QString joined = QDir::cleanPath(base + u'/' + name);
    FUZZ_REQUIRE(QFileInfo(joined).path() == base && QFileInfo(joined).fileName() == name);
    FUZZ_REQUIRE(name.toUtf8().size() <= 255);
}

void hostname(const QString& name) {
    static const QRegularExpression grammar(
        QStringLiteral("\\A[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,"
                       "61}[A-Za-z0-9])?)*\\z"));
    FUZZ_REQUIRE(devd::isValidHostname(name) == (name.size() <= 253 && grammar.match(name).hasMatch()));
}

void ipAddress(const QString& text) {
    if (!devd::isValidIpAddress(text))
        return;
    QHostAddress address;
    FUZZ_REQUIRE(address.setAddress(text));
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        // Four decimal parts, as the address reads back: no octal or short form.
        FUZZ_REQUIRE(address.toString() == text);
    } else {
        FUZZ_REQUIRE(address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty());
        FUZZ_REQUIRE(devd::isValidIpAddress(address.toString()));
    }
}

void phpVersion(const QString& text) {
    static const QRegularExpression grammar(QStringLiteral("\\A[0-9]{1,3}(?:\\.[0-9]{1,3}){0,2}\\z"));
    FUZZ_REQUIRE(devd::isPhpVersion(text) == grammar.match(text).hasMatch());
}

// A hosts line is split on blanks and cut at '#': an accepted pair must come back as itself.
void hostsEntry(const QString& text) {
    const qsizetype cut = text.indexOf(u'\x01');
    const QString ip = text.left(cut < 0 ? 0 : cut);
    const QString host = text.mid(cut + 1);
    if (!devd::isValidIpAddress(ip) || !devd::isValidHostname(host))
        return;
    const QByteArray line = (ip + u'\t' + host + u'\n').toUtf8();
    FUZZ_REQUIRE(!line.contains('#') && line.count('\n') == 1);
    FUZZ_REQUIRE(line.simplified().split(' ') == QList<QByteArray>({ip.toUtf8(), host.toUtf8()}));
}

} // namespace

// The first byte chooses the check; the rest is the text, as UTF-8.
void checkValidators(QByteArrayView input) {
    if (input.isEmpty())
        return;
    const QString text = QString::fromUtf8(input.sliced(1));
    switch (static_cast<unsigned char>(input[0]) % 5) {
    case 0:
        plainComponent(text);
        break;
    case 1:
        hostname(text);
        break;
    case 2:
        ipAddress(text);
        break;
    case 3:
        phpVersion(text);
        break;
    default:
        hostsEntry(text);
        break;
    }
}

} // namespace brevant::fuzz
