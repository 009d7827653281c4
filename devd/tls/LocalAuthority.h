#pragma once

// The machine's own certificate authority, which signs one certificate per project so that its
// sites are served over HTTPS that browsers trust once the authority is in their stores.
//
// Being trusted, its key is worth stealing; so the authority certificate carries critical name
// constraints that let it sign only names no real site can have (.test, .localhost, .internal,
// .local, .example, .invalid and localhost itself) and only loopback addresses, and browsers and
// OpenSSL refuse anything else it signs. Its key is ECDSA P-256, it signs with SHA-256, and it
// lasts ten years; a site's certificate lasts 397 days at most, what browsers still accept.
//
// Pure: bytes in, bytes out, the time always given. Where the PEM is kept, and who may read the
// authority's key, is the caller's business.

#include "Certificates.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace brevant::devd::tls {

// A site's certificate and its own key, both PEM (the key as unencrypted PKCS#8).
struct SiteCertificate {
    QByteArray certificatePem;
    QByteArray keyPem;
    QDateTime notBefore;
    QDateTime notAfter;
};

class LocalAuthority {
public:
    // The longest a site's certificate may last: browsers refuse more than 398 days.
    static constexpr std::chrono::days kLongestSiteValidity{397};
    // A site's certificate is renewed when fewer days than this are left.
    static constexpr std::chrono::days kRenewalMargin{30};

    // A new authority for the machine `hostName`, as of `now`: its subject names the product,
    // the machine and the day, so that a person finds it in a trust store.
    static std::optional<LocalAuthority> create(const QString& hostName, const QDateTime& now, QString* why);
    // The authority kept earlier. Refused unless the key is the certificate's, a P-256 key, and
    // the certificate is one this program makes: self-signed, a CA for sites only, with exactly
    // these name constraints (one made by a version with other constraints is refused: the
    // caller makes a new one).
    static std::optional<LocalAuthority> load(const QByteArray& certificatePem, const QByteArray& keyPem,
                                              QString* why);

    // Why `domain` cannot have a certificate of this authority, in words a person can act on;
    // nothing when it can. Letter case does not matter. Its *.domain must stay inside as well, and
    // a bare top-level name is refused: its wildcard would stand for every site beneath it.
    static std::optional<QString> refusal(const QString& domain);

    QByteArray certificatePem() const;
    // Unencrypted PKCS#8: keep it where only root can read it.
    QByteArray keyPem() const;
    // What a person sees in a trust store: "Kelvask Brevant local CA on <host> (<day made>)".
    QString commonName() const;
    // The whole subject, RFC 2253 ("CN=…,OU=local development CA,O=Kelvask Brevant").
    QString subject() const;
    // SHA-256 of the certificate, "AB:CD:…", as browsers and `openssl x509 -fingerprint` show it.
    QString fingerprint() const;
    QDateTime notBefore() const;
    QDateTime notAfter() const;

    // A certificate for `domain` (lower-cased) and *.domain, valid from an hour before `now` (for
    // clocks that lag) for `validity` days, but not beyond the authority's own end. Refused for a
    // domain refusal() refuses and for a validity of 0 or more than kLongestSiteValidity days.
    std::optional<SiteCertificate> issue(const QString& domain, const QDateTime& now, QString* why) const;
    std::optional<SiteCertificate> issue(const QString& domain, const QDateTime& now,
                                         std::chrono::days validity, QString* why) const;

    // Why the site certificate `certificatePem` must be replaced at `now`, for the log; nothing
    // when it may stay. It must be: unreadable, not signed by this authority, not naming
    // `domain` and *.domain, not yet valid, or within kRenewalMargin of its end.
    std::optional<QString> renewalReason(const QByteArray& certificatePem, const QString& domain,
                                         const QDateTime& now) const;
    bool needsRenewal(const QByteArray& certificatePem, const QString& domain, const QDateTime& now) const {
        return renewalReason(certificatePem, domain, now).has_value();
    }

private:
    LocalAuthority(Certificate certificate, Key key)
        : m_certificate(std::move(certificate)), m_key(std::move(key)) {}

    Certificate m_certificate;
    Key m_key;
};

} // namespace brevant::devd::tls
