/*
 * Implements the name and address checks declared alongside, plus random hex ids and UTC time
 * stamps. Each function works only from its arguments and keeps no shared state. The validators
 * return false at the first rule broken. isValidIpAddress combines a character filter,
 * QHostAddress parsing and a strict dotted-decimal shape test.
 */
#include "Names.h"

#include <QHostAddress>
#include <QRandomGenerator>

namespace brevant::devd {

bool isPlainComponent(const QString& name) {
    if (name.isEmpty() || name == QLatin1StringView(".") || name == QLatin1StringView(".."))
        return false;
    // The limit counts UTF-8 bytes, not characters: a name of 128 "é" is 128 QChars but 256 bytes,
    // so it is refused.
    if (name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool isValidHostname(const QString& name) {
    if (name.isEmpty() || name.size() > 253)
        return false;
    // split keeps empty parts, so "a..b", a leading dot or a trailing dot each yield an empty
    // label and fail below.
    const QStringList labels = name.split(u'.');
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        if (label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label) {
            const bool ok =
                (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
            if (!ok)
                return false;
        }
    }
    return true;
}

bool isValidIpAddress(const QString& text) {
    if (text.isEmpty() || text.size() > 45)
        return false;
    // Any colon selects the IPv6 rules, which also let hex digits and colons through; without one
    // only digits and dots pass. Either way a "%" zone, letters or white space are refused before
    // parsing.
    const bool ipv6 = text.contains(u':');
    for (const QChar c : text) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!(digit || c == u'.' || (ipv6 && (hex || c == u':'))))
            return false;
    }
    QHostAddress address;
    if (!address.setAddress(text))
        return false;
    if (ipv6)
        return address.protocol() == QAbstractSocket::IPv6Protocol;
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(u'0')))
            return false;
    }
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool isPhpVersion(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() > 3)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
    }
    return true;
}

QString quoted(const QString& text) {
    constexpr qsizetype kShown = 80;
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text;
}

bool isNonBlank(const QString& text) {
    return !text.trimmed().isEmpty();
}

QString randomHex(int bytes) {
    // Each byte takes a value from bounded(256), 0 to 255, and toHex gives two characters per
    // byte, so randomHex(16) returns 32 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (char& b : raw)
        b = static_cast<char>(generator->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QString isoTime(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QString isoNow() {
    return isoTime(QDateTime::currentDateTimeUtc());
}

} // namespace brevant::devd
