#include "LocalAuthority.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>

namespace brevant::devd::tls {

namespace {

// The zones the authority may sign in, each for itself and every name below it. All are set
// aside for testing, examples or the local network (RFC 2606, RFC 6761, RFC 6762, ICANN's
// .internal), so none can ever be a real site.
constexpr std::array<const char*, 6> kZones = {"test",  "localhost", "internal",
                                               "local", "example",   "invalid"};

// Certificates begin this much before they are made, for clients whose clocks lag.
constexpr qint64 kBackdateSeconds = 3600;
// X.509's upper bound for a commonName, in characters.
constexpr qsizetype kLongestCommonName = 64;
// A DNS name's longest text form.
constexpr qsizetype kLongestHostName = 253;

// The name constraints, in OpenSSL's configuration syntax. A DNS subtree without a leading dot
// means, as RFC 5280 has it, the name and every name below it: "test" permits test and shop.test
// but not nottest; "localhost" is localhost and *.localhost at once. A constraint binds only the
// kinds of names it lists, so without the IP subtrees the key could still sign any address.
QByteArray nameConstraints() {
    QByteArray text = "critical";
    for (const char* zone : kZones)
        text += ",permitted;DNS:" + QByteArray(zone);
    return text +
           ",permitted;IP:127.0.0.0/255.0.0.0,permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
}

struct AuthorityExtension {
    int nid;
    QByteArray value;
    const char* what;
};

// What makes an authority certificate ours, apart from its key identifier. The extended key
// usage keeps it to web servers: OpenSSL, among others, holds what a CA signs to the CA's usage,
// so a stolen key could not sign mail for it either.
std::array<AuthorityExtension, 4> authorityExtensions() {
    return {{{NID_basic_constraints, "critical,CA:TRUE,pathlen:0", "basic constraints"},
             {NID_key_usage, "critical,keyCertSign,cRLSign", "key usage"},
             {NID_ext_key_usage, "serverAuth", "extended key usage"},
             {NID_name_constraints, nameConstraints(), "name constraints"}}};
}

// The first extension of `certificate` that is missing, repeated, or not exactly as this
// program makes it.
std::optional<QString> unlikeOurs(const X509* certificate) {
    for (const AuthorityExtension& rule : authorityExtensions()) {
        X509V3_CTX context{};
        X509V3_set_ctx(&context, nullptr, nullptr, nullptr, nullptr, 0);
        const Owned<X509_EXTENSION, X509_EXTENSION_free> expected(
            X509V3_EXT_nconf_nid(nullptr, &context, rule.nid, rule.value.constData()));
        if (!expected)
            return openSslFailure(
                QStringLiteral("its %1 cannot be compared").arg(QLatin1StringView(rule.what)));
        const int index = X509_get_ext_by_NID(certificate, rule.nid, -1);
        X509_EXTENSION* actual = index < 0 ? nullptr : X509_get_ext(certificate, index);
        if (actual == nullptr || X509_get_ext_by_NID(certificate, rule.nid, index) >= 0 ||
            X509_EXTENSION_get_critical(actual) != X509_EXTENSION_get_critical(expected.get()) ||
            ASN1_OCTET_STRING_cmp(X509_EXTENSION_get_data(actual), X509_EXTENSION_get_data(expected.get())) !=
                0)
            return QStringLiteral("its %1 are missing or not the ones this program gives.")
                .arg(QLatin1StringView(rule.what));
    }
    return std::nullopt;
}

std::nullopt_t failWith(QString* why, const QString& text) {
    if (why)
        *why = text;
    return std::nullopt;
}

// Letters, digits and hyphens in labels of 1 to 63, lower case (the caller lowers it).
bool isLowerHostName(const QString& name) {
    if (name.isEmpty() || name.size() > kLongestHostName)
        return false;
    for (const QStringView label : QStringView(name).split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        if (!std::all_of(label.begin(), label.end(), [](QChar c) {
                return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
            }))
            return false;
    }
    return true;
}

// The zone `name` lies in (its own name or a parent), or null.
const char* zoneOf(const QString& name) {
    for (const char* zone : kZones) {
        const QLatin1StringView text(zone);
        if (name == text || (name.endsWith(text) && name.at(name.size() - text.size() - 1) == u'.'))
            return zone;
    }
    return nullptr;
}

// ".test, .localhost, … or .invalid"
QString zoneList() {
    QStringList zones;
    for (const char* zone : kZones)
        zones << u'.' + QLatin1StringView(zone);
    const QString last = zones.takeLast();
    return zones.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// A domain as a refusal quotes it: cut, so that a long one does not fill the message.
QString shown(const QString& domain) {
    constexpr qsizetype kShown = 80;
    return domain.size() > kShown ? domain.left(kShown) + QStringLiteral("…") : domain;
}

// "Kelvask Brevant local CA on <host> (<day>)" within the 64 characters a commonName may have:
// a long host name loses its domain, then its end.
QString authorityName(const QString& hostName, const QDateTime& now) {
    const QString day = now.toUTC().date().toString(Qt::ISODate);
    QString host;
    for (const QChar c : hostName) {
        if (c.isPrint())
            host += c;
    }
    host = host.trimmed();
    if (host.isEmpty())
        return QStringLiteral("Kelvask Brevant local CA (%1)").arg(day);
    const QString pattern = QStringLiteral("Kelvask Brevant local CA on %1 (%2)");
    const qsizetype room = kLongestCommonName - (pattern.size() - 4) - day.size();
    if (host.size() > room && host.indexOf(u'.') > 0)
        host = host.section(u'.', 0, 0);
    if (host.size() > room) {
        host.truncate(room - 3);
        if (host.back().isHighSurrogate())
            host.chop(1);
        host += QStringLiteral("...");
    }
    return pattern.arg(host, day);
}

} // namespace

std::optional<LocalAuthority> LocalAuthority::create(const QString& hostName, const QDateTime& now,
                                                     QString* why) {
    if (!now.isValid())
        return failWith(why, QStringLiteral("The local authority needs the time it is made."));
    Key key = makeP256Key(why);
    if (!key)
        return std::nullopt;
    const QDateTime from = now.toUTC().addSecs(-kBackdateSeconds);
    CertificateDraft draft(key.get(), nullptr, from, from.addYears(10));
    draft.addSubjectEntry(NID_organizationName, QStringLiteral("Kelvask Brevant"));
    draft.addSubjectEntry(NID_organizationalUnitName, QStringLiteral("local development CA"));
    draft.addSubjectEntry(NID_commonName, authorityName(hostName, now));
    for (const AuthorityExtension& extension : authorityExtensions())
        draft.addExtension(extension.nid, extension.value.constData());
    draft.addExtension(NID_subject_key_identifier, "hash");
    Certificate certificate = draft.sign(key.get(), why);
    if (!certificate)
        return std::nullopt;
    return LocalAuthority(std::move(certificate), std::move(key));
}

std::optional<LocalAuthority> LocalAuthority::load(const QByteArray& certificatePem, const QByteArray& keyPem,
                                                   QString* why) {
    Certificate certificate = certificateFromPem(certificatePem, why);
    if (!certificate)
        return std::nullopt;
    Key key = keyFromPem(keyPem, why);
    if (!key)
        return std::nullopt;
    X509* ca = certificate.get();
    const auto notOurs = [why](const QString& reason) {
        ERR_clear_error();
        return failWith(why, QStringLiteral("This is not a local authority of this program: ") + reason);
    };
    if (!isP256(key.get()))
        return notOurs(QStringLiteral("its key is not an ECDSA P-256 key."));
    if (EVP_PKEY_eq(X509_get0_pubkey(ca), key.get()) != 1) {
        ERR_clear_error();
        return failWith(
            why, QStringLiteral("The private key does not belong to the local authority's certificate."));
    }
    if (X509_get_signature_nid(ca) != NID_ecdsa_with_SHA256 || X509_check_issued(ca, ca) != X509_V_OK ||
        X509_verify(ca, key.get()) != 1)
        return notOurs(QStringLiteral("it is not signed by its own key with ECDSA and SHA-256."));
    if (X509_get0_subject_key_id(ca) == nullptr)
        return notOurs(QStringLiteral("it has no subject key identifier."));
    if (std::optional<QString> difference = unlikeOurs(ca))
        return notOurs(*difference);
    return LocalAuthority(std::move(certificate), std::move(key));
}

std::optional<QString> LocalAuthority::refusal(const QString& domain) {
    const QString name = domain.toLower();
    if (!isLowerHostName(name))
        return QStringLiteral(
                   "\"%1\" cannot get a local certificate: it is not a host name (labels of letters a-z, "
                   "digits and hyphens joined by dots; an internationalised name in its xn-- form).")
            .arg(shown(domain));
    if (name.size() + 2 > kLongestHostName)
        return QStringLiteral("%1 cannot get a local certificate: it is too long, as *.%1 would pass the %2 "
                              "characters a name may have.")
            .arg(shown(domain))
            .arg(kLongestHostName);
    const char* zone = zoneOf(name);
    if (zone == nullptr) {
        // Its own zone swapped for .test, or what is left when that already is a local name.
        const qsizetype lastDot = name.lastIndexOf(u'.');
        const QString stem = lastDot < 0 ? name : name.left(lastDot);
        const char* stemZone = lastDot < 0 ? nullptr : zoneOf(stem);
        const bool stemIsLocal = stemZone != nullptr && stem != QLatin1StringView(stemZone);
        const QString suggestion = stemIsLocal ? stem : stem + QStringLiteral(".test");
        return QStringLiteral(
                   "%1 cannot get a local certificate: the local authority may sign only names under %2 "
                   "(and localhost itself), so that its key could never be used to impersonate a real "
                   "site. Use a domain such as %3.")
            .arg(shown(domain), zoneList(), shown(suggestion));
    }
    if (name == QLatin1StringView(zone) && name != QLatin1StringView("localhost"))
        return QStringLiteral(
                   "%1 cannot get a local certificate: it is a whole zone, and a certificate for it and "
                   "*.%1 would stand for every site under .%1. Use a domain below it, such as site.%1.")
            .arg(name);
    return std::nullopt;
}

QByteArray LocalAuthority::certificatePem() const {
    return toPem(m_certificate.get());
}

QByteArray LocalAuthority::keyPem() const {
    return toPem(m_key.get());
}

QString LocalAuthority::commonName() const {
    return tls::commonName(m_certificate.get());
}

QString LocalAuthority::subject() const {
    return subjectText(m_certificate.get());
}

QString LocalAuthority::fingerprint() const {
    return sha256Fingerprint(m_certificate.get());
}

QDateTime LocalAuthority::notBefore() const {
    return tls::notBefore(m_certificate.get());
}

QDateTime LocalAuthority::notAfter() const {
    return tls::notAfter(m_certificate.get());
}

std::optional<SiteCertificate> LocalAuthority::issue(const QString& domain, const QDateTime& now,
                                                     QString* why) const {
    return issue(domain, now, kLongestSiteValidity, why);
}

std::optional<SiteCertificate> LocalAuthority::issue(const QString& domain, const QDateTime& now,
                                                     std::chrono::days validity, QString* why) const {
    if (std::optional<QString> refused = refusal(domain))
        return failWith(why, *refused);
    if (validity.count() < 1 || validity > kLongestSiteValidity)
        return failWith(why, QStringLiteral("A site's certificate lasts 1 to %1 days, not %2.")
                                 .arg(kLongestSiteValidity.count())
                                 .arg(validity.count()));
    if (!now.isValid())
        return failWith(why, QStringLiteral("A site's certificate needs the time it is made."));
    const QDateTime end = notAfter();
    if (now >= end)
        return failWith(why, QStringLiteral("The local authority ended on %1; a new one must be made.")
                                 .arg(end.toString(Qt::ISODate)));

    const QString name = domain.toLower();
    Key key = makeP256Key(why);
    if (!key)
        return std::nullopt;
    const QDateTime from = now.toUTC().addSecs(-kBackdateSeconds);
    // A certificate that outlived its authority would only fail later, and less plainly.
    CertificateDraft draft(key.get(), m_certificate.get(), from,
                           std::min(from.addDays(validity.count()), end));
    draft.addSubjectEntry(NID_commonName, name);
    draft.addExtension(NID_basic_constraints, "critical,CA:FALSE");
    draft.addExtension(NID_key_usage, "critical,digitalSignature");
    draft.addExtension(NID_ext_key_usage, "serverAuth");
    draft.addExtension(NID_authority_key_identifier, "keyid:always");
    draft.addAltNames({name, QStringLiteral("*.") + name});
    const Certificate certificate = draft.sign(m_key.get(), why);
    if (!certificate)
        return std::nullopt;
    SiteCertificate site{toPem(certificate.get()), toPem(key.get()), tls::notBefore(certificate.get()),
                         tls::notAfter(certificate.get())};
    if (site.certificatePem.isEmpty() || site.keyPem.isEmpty())
        return failWith(
            why, openSslFailure(QStringLiteral("Could not write the site's certificate and key as PEM")));
    return site;
}

std::optional<QString> LocalAuthority::renewalReason(const QByteArray& certificatePem, const QString& domain,
                                                     const QDateTime& now) const {
    QString unreadable;
    const Certificate site = certificateFromPem(certificatePem, &unreadable);
    if (!site)
        return unreadable;
    // The issuer's name and key identifier, then the signature itself: a new authority made the
    // same day has the same name.
    const bool ours = X509_check_issued(m_certificate.get(), site.get()) == X509_V_OK &&
                      X509_verify(site.get(), X509_get0_pubkey(m_certificate.get())) == 1;
    ERR_clear_error();
    if (!ours)
        return QStringLiteral("The certificate was not signed by the current local authority.");
    const QString name = domain.toLower();
    const QStringList names = dnsNames(site.get());
    if (!names.contains(name) || !names.contains(QStringLiteral("*.") + name))
        return QStringLiteral("The certificate does not name %1 and *.%1.").arg(shown(name));
    const QDateTime from = tls::notBefore(site.get());
    const QDateTime until = tls::notAfter(site.get());
    if (now < from)
        return QStringLiteral("The certificate is valid only from %1.").arg(from.toString(Qt::ISODate));
    if (now.secsTo(until) < std::chrono::seconds(kRenewalMargin).count())
        return QStringLiteral("The certificate ends on %1, in fewer than %2 days.")
            .arg(until.toString(Qt::ISODate))
            .arg(kRenewalMargin.count());
    return std::nullopt;
}

} // namespace brevant::devd::tls
