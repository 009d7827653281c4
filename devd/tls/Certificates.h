#pragma once

// What the local authority makes its certificates from, over OpenSSL's libcrypto: owned keys and
// certificates, a certificate drafted and signed, PEM in and out, and OpenSSL's reasons as text.
// Nothing here decides what may be signed: LocalAuthority does.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <memory>

namespace brevant::devd::tls {

// Frees what OpenSSL handed out, with OpenSSL's own free function: Owned<BIO, BIO_free>.
template <auto Free> struct FreeWith {
    template <class T> void operator()(T* object) const noexcept { Free(object); }
};
template <class T, auto Free> using Owned = std::unique_ptr<T, FreeWith<Free>>;

// The two kinds that leave this room, declared here without OpenSSL's headers.
struct OpenSslFree {
    void operator()(X509* certificate) const noexcept;
    void operator()(EVP_PKEY* key) const noexcept;
};
using Certificate = std::unique_ptr<X509, OpenSslFree>;
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree>;

// "<what> (<OpenSSL's reason>)", from the oldest error OpenSSL queued on this thread; empties the
// queue, so that the next failure is not blamed on this one.
QString openSslFailure(const QString& what);

// A new ECDSA key on P-256, or null with the reason.
Key makeP256Key(QString* why);
// True for an EC key on P-256.
bool isP256(const EVP_PKEY* key);

// PEM: a certificate, and a private key as unencrypted PKCS#8 ("BEGIN PRIVATE KEY"). Empty if
// OpenSSL could not write them.
QByteArray toPem(const X509* certificate);
QByteArray toPem(const EVP_PKEY* key);
// The first certificate or private key of `pem`, or null with the reason. An encrypted key is
// refused rather than asked a passphrase for: OpenSSL would otherwise prompt on the terminal.
Certificate certificateFromPem(const QByteArray& pem, QString* why);
Key keyFromPem(const QByteArray& pem, QString* why);

// A certificate's validity as UTC date and times.
QDateTime notBefore(const X509* certificate);
QDateTime notAfter(const X509* certificate);
// The dNSName entries of its subjectAltName, as written.
QStringList dnsNames(const X509* certificate);
// The first commonName of its subject, and the whole subject in RFC 2253 form ("CN=…,OU=…,O=…").
QString commonName(const X509* certificate);
QString subjectText(const X509* certificate);
// SHA-256 of the DER, in upper-case hex pairs joined by colons, as `openssl x509 -fingerprint` shows it.
QString sha256Fingerprint(const X509* certificate);

// A certificate being made: X.509 version 3, a random positive 128-bit serial, the subject's key,
// the validity given, then subject entries and extensions in the order added, signed with SHA-256.
// A step that fails is remembered and every later step does nothing, so the caller looks once, at
// sign().
class CertificateDraft {
public:
    // `issuer` is the certificate that will sign (its subject becomes the issuer, its key
    // identifier the authority key identifier); null makes a self-issued certificate.
    CertificateDraft(EVP_PKEY* subjectKey, X509* issuer, const QDateTime& notBefore,
                     const QDateTime& notAfter);

    // A subject entry (a NID such as NID_commonName) in UTF-8.
    void addSubjectEntry(int nid, const QString& value);
    // An extension in OpenSSL's configuration syntax, e.g. NID_key_usage with "critical,keyCertSign".
    void addExtension(int nid, const char* value);
    // A subjectAltName of these DNS names and IP addresses (text form), taken as they are:
    // nothing is parsed out of them.
    void addAltNames(const QStringList& dnsNames, const QStringList& ipAddresses = {});
    // The certificate signed with `issuerKey`, or null with the first failure.
    Certificate sign(EVP_PKEY* issuerKey, QString* why);

private:
    void fail(const QString& what);

    Certificate m_certificate;
    X509* m_issuer;
    QString m_failure;
};

} // namespace brevant::devd::tls
