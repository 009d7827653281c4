/*
 * Wraps OpenSSL's libcrypto for the local authority. It moves certificates and keys to and from
 * PEM through memory BIOs, reads fields out of a finished certificate, and builds a new one step
 * by step in CertificateDraft. The PEM readers clear OpenSSL's error queue before they start, and
 * turn any failure into text with openSslFailure, which empties the queue again. CertificateDraft
 * keeps only its first failure in m_failure. Every later add step then returns at once, and sign()
 * either reports that failure or hands the finished certificate to the caller.
 */
#include "Certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstring>
#include <ctime>

namespace brevant::devd::tls {

void OpenSslFree::operator()(X509* certificate) const noexcept {
    X509_free(certificate);
}

void OpenSslFree::operator()(EVP_PKEY* key) const noexcept {
    EVP_PKEY_free(key);
}

namespace {

using Bio = Owned<BIO, BIO_free>;

// Our certificates and keys are about a kilobyte; anything far larger is not one of them.
constexpr qsizetype kLargestPem = qsizetype(64) * 1024;

// Answers OpenSSL's request for a passphrase with a refusal.
int refusePassphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*context*/) {
    // Returning -1 makes the PEM read fail instead of prompting. An encrypted key therefore ends
    // in keyFromPem's null and its reason.
    return -1;
}

// The bytes still belong to the memory BIO, so they are copied into the QByteArray before the
// caller's Bio frees it. An empty or unreadable BIO gives an empty array, which is how toPem
// reports failure.
QByteArray bytesOf(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    if (size <= 0 || data == nullptr)
        return {};
    return {data, qsizetype(size)};
}

// The size is checked before OpenSSL sees the text, partly because BIO_new_mem_buf takes an int
// length. With kLargestPem at 65536, a 70000-byte input is refused with its size. The BIO reads
// pem's bytes in place, so pem must outlive it.
Bio readerOf(const QByteArray& pem, QString* why) {
    if (pem.size() > kLargestPem) {
        if (why)
            *why = QStringLiteral("The PEM text is %1 bytes long, more than a certificate or key of ours.")
                       .arg(pem.size());
        return nullptr;
    }
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio && why)
        *why = openSslFailure(QStringLiteral("Could not read the PEM text"));
    return bio;
}

// A null or unparsable time gives an invalid QDateTime. tm_year counts from 1900 and tm_mon from
// 0, which is why 1900 and 1 are added.
QDateTime toDateTime(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return {QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
            QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC};
}

} // namespace

// Only the first queued code is named, and ERR_clear_error drops the rest. When nothing was
// queued, the result is just `what` and a full stop, for example "Could not read the PEM text.". A
// reason longer than 256 bytes is cut by ERR_error_string_n.
QString openSslFailure(const QString& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return what + u'.';
    std::array<char, 256> reason{};
    ERR_error_string_n(code, reason.data(), reason.size());
    return QStringLiteral("%1 (%2).").arg(what, QString::fromLatin1(reason.data()));
}

Key makeP256Key(QString* why) {
    Key key(EVP_EC_gen("P-256"));
    if (!key && why)
        *why = openSslFailure(QStringLiteral("Could not make a P-256 key"));
    return key;
}

// Anything that is not an EC key, or whose group name cannot be read, is false. Otherwise the
// group name is mapped to its NID and compared with prime256v1's.
bool isP256(const EVP_PKEY* key) {
    std::array<char, 64> group{};
    size_t length = 0;
    return key != nullptr && EVP_PKEY_is_a(key, "EC") == 1 &&
           EVP_PKEY_get_group_name(key, group.data(), group.size(), &length) == 1 &&
           OBJ_sn2nid(group.data()) == NID_X9_62_prime256v1;
}

QByteArray toPem(const X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return {};
    return bytesOf(bio.get());
}

// The key goes out with no cipher and no passphrase callback, so writing never stops to ask for
// one.
QByteArray toPem(const EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher: PKCS#8 unencrypted. The file that keeps it is what protects it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bytesOf(bio.get());
}

// The queue is cleared first, so a failure's reason comes from this read and not from an error
// left by earlier code.
Certificate certificateFromPem(const QByteArray& pem, QString* why) {
    ERR_clear_error();
    Bio bio = readerOf(pem, why);
    if (!bio)
        return nullptr;
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, nullptr));
    if (!certificate && why)
        *why = openSslFailure(QStringLiteral("The certificate cannot be read"));
    return certificate;
}

Key keyFromPem(const QByteArray& pem, QString* why) {
    ERR_clear_error();
    Bio bio = readerOf(pem, why);
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr));
    if (!key && why)
        *why = openSslFailure(QStringLiteral("The private key cannot be read (it must be unencrypted PEM)"));
    return key;
}

QDateTime notBefore(const X509* certificate) {
    return toDateTime(X509_get0_notBefore(certificate));
}

QDateTime notAfter(const X509* certificate) {
    return toDateTime(X509_get0_notAfter(certificate));
}

// X509_get_ext_d2i gives null when there is no subjectAltName, or when it cannot be decoded. The
// loop then runs zero times and the list is empty. Entries of other types, such as IP addresses,
// are skipped. The decoded list is this function's own copy and is freed on return.
QStringList dnsNames(const X509* certificate) {
    using GeneralNames = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
    const GeneralNames names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    QStringList found;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        int type = 0;
        const auto* value = static_cast<const ASN1_STRING*>(
            GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names.get(), i), &type));
        if (type == GEN_DNS)
            found << QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                         ASN1_STRING_length(value));
    }
    return found;
}

// -1 starts the search at the first entry, so the first commonName is found. The UTF-8 buffer from
// ASN1_STRING_to_UTF8 is allocated by OpenSSL and must go back through OPENSSL_free once it is
// copied.
QString commonName(const X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0)
        return {};
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return name;
}

// The 0 is the indent. Clearing ASN1_STRFLGS_ESC_MSB keeps bytes above 0x7F unescaped, which lets
// the output be read as UTF-8.
QString subjectText(const X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    // RFC 2253, but with UTF-8 left as it is instead of escaped byte by byte.
    if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0,
                                   XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    return QString::fromUtf8(bytesOf(bio.get()));
}

// EVP_MAX_MD_SIZE bounds every digest. For SHA-256, length is 32, which gives 32 hex pairs joined
// by 31 colons, 95 characters in all.
QString sha256Fingerprint(const X509* certificate) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest.data(), &length) != 1)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(length)).toHex(':').toUpper());
}

// Each failing step goes through fail, so only the first one is reported. The early returns leave
// the draft without validity or key, but m_failure is then set, so no later step touches it.
CertificateDraft::CertificateDraft(EVP_PKEY* subjectKey, X509* issuer, const QDateTime& notBefore,
                                   const QDateTime& notAfter)
    : m_certificate(X509_new()), m_issuer(issuer) {
    ERR_clear_error();
    if (!m_certificate) {
        fail(QStringLiteral("Could not make a certificate"));
        return;
    }
    X509* certificate = m_certificate.get();
    if (X509_set_version(certificate, X509_VERSION_3) != 1)
        fail(QStringLiteral("Could not set the certificate's version"));

    // The top bit set: never zero, always 16 bytes, and positive once DER adds its leading zero.
    const Owned<BIGNUM, BN_free> random(BN_new());
    if (!random || BN_rand(random.get(), 128, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1) {
        fail(QStringLiteral("Could not draw a serial number"));
        return;
    }
    // X509_set_serialNumber stores its own copy, so the ASN1_INTEGER can be freed when it leaves
    // scope.
    const Owned<ASN1_INTEGER, ASN1_INTEGER_free> serial(BN_to_ASN1_INTEGER(random.get(), nullptr));
    if (!serial || X509_set_serialNumber(certificate, serial.get()) != 1)
        fail(QStringLiteral("Could not set the serial number"));

    // No OpenSSL error explains an empty or reversed range. Its own text is therefore used, and
    // only when no earlier step failed. For example, notAfter equal to notBefore lands here.
    if (!notBefore.isValid() || !notAfter.isValid() || notAfter <= notBefore) {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("The certificate's validity is empty.");
        return;
    }
    if (ASN1_TIME_set(X509_getm_notBefore(certificate), time_t(notBefore.toSecsSinceEpoch())) == nullptr ||
        ASN1_TIME_set(X509_getm_notAfter(certificate), time_t(notAfter.toSecsSinceEpoch())) == nullptr)
        fail(QStringLiteral("Could not set the certificate's validity"));
    // X509_set_pubkey takes its own reference, so subjectKey stays the caller's to free.
    if (X509_set_pubkey(certificate, subjectKey) != 1)
        fail(QStringLiteral("Could not set the certificate's key"));
}

// Later failures only clear the queue, so their errors are not blamed on some unrelated OpenSSL
// call that comes after.
void CertificateDraft::fail(const QString& what) {
    if (m_failure.isEmpty())
        m_failure = openSslFailure(what);
    else
        ERR_clear_error();
}

// Location -1 with set 0 appends each entry as a new RDN, so the subject keeps the order in which
// the entries were added.
void CertificateDraft::addSubjectEntry(int nid, const QString& value) {
    if (!m_failure.isEmpty())
        return;
    const QByteArray utf8 = value.toUtf8();
    if (X509_NAME_add_entry_by_NID(X509_get_subject_name(m_certificate.get()), nid, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()),
                                   -1, 0) != 1)
        fail(QStringLiteral("Could not put %1 \"%2\" into the certificate's subject")
                 .arg(QString::fromLatin1(OBJ_nid2sn(nid)), value));
}

// The issuer slot is the issuing certificate, or the draft itself when it is self-issued. This
// lets values such as "hash" or "keyid:always" find the key identifiers they need.
void CertificateDraft::addExtension(int nid, const char* value) {
    if (!m_failure.isEmpty())
        return;
    X509V3_CTX context{};
    X509V3_set_ctx(&context, m_issuer != nullptr ? m_issuer : m_certificate.get(), m_certificate.get(),
                   nullptr, nullptr, 0);
    const Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(m_certificate.get(), extension.get(), -1) != 1)
        fail(QStringLiteral("Could not add the extension %1").arg(QString::fromLatin1(OBJ_nid2sn(nid))));
}

// DNS names go in as Latin-1 bytes, unchecked. An address that a2i_IPADDRESS cannot parse, such as
// "localhost", fails the whole step.
void CertificateDraft::addAltNames(const QStringList& dnsNames, const QStringList& ipAddresses) {
    if (!m_failure.isEmpty())
        return;
    using GeneralName = Owned<GENERAL_NAME, GENERAL_NAME_free>;
    const Owned<GENERAL_NAMES, GENERAL_NAMES_free> names(GENERAL_NAMES_new());
    if (!names) {
        fail(QStringLiteral("Could not make the alternative names"));
        return;
    }
    // Hands `name` to the list, which frees it from then on.
    auto append = [&](GeneralName name) {
        // The push returns the new count, or 0 or less on failure. The name is released only after
        // a push succeeds, so a failed push still leaves it to be freed by GeneralName.
        if (sk_GENERAL_NAME_push(names.get(), name.get()) <= 0)
            return false;
        static_cast<void>(name.release());
        return true;
    };
    for (const QString& dns : dnsNames) {
        const QByteArray ascii = dns.toLatin1();
        GeneralName name(GENERAL_NAME_new());
        Owned<ASN1_IA5STRING, ASN1_IA5STRING_free> text(ASN1_IA5STRING_new());
        if (!name || !text || ASN1_STRING_set(text.get(), ascii.constData(), int(ascii.size())) != 1) {
            fail(QStringLiteral("Could not add the name %1").arg(dns));
            return;
        }
        // set0 hands the string to the name, so `text` lets go of it to avoid a double free.
        GENERAL_NAME_set0_value(name.get(), GEN_DNS, text.release());
        if (!append(std::move(name))) {
            fail(QStringLiteral("Could not add the name %1").arg(dns));
            return;
        }
    }
    for (const QString& ip : ipAddresses) {
        GeneralName name(GENERAL_NAME_new());
        ASN1_OCTET_STRING* octets = a2i_IPADDRESS(ip.toLatin1().constData());
        if (!name || octets == nullptr) {
            ASN1_OCTET_STRING_free(octets);
            fail(QStringLiteral("Could not add the address %1").arg(ip));
            return;
        }
        GENERAL_NAME_set0_value(name.get(), GEN_IPADD, octets);
        if (!append(std::move(name))) {
            fail(QStringLiteral("Could not add the address %1").arg(ip));
            return;
        }
    }
    // add1 encodes the list into a new extension, so `names` is still freed here.
    // X509V3_ADD_DEFAULT refuses to add a subjectAltName that is already present, so a second call
    // fails.
    if (X509_add1_ext_i2d(m_certificate.get(), NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1)
        fail(QStringLiteral("Could not add the alternative names"));
}

// The issuer name is set from m_issuer's subject, or from the draft's own subject. X509_sign
// returns the signature's length, so 0 or less means failure. On success the certificate moves to
// the caller and the draft no longer holds one.
Certificate CertificateDraft::sign(EVP_PKEY* issuerKey, QString* why) {
    if (m_failure.isEmpty()) {
        X509* certificate = m_certificate.get();
        // Set last, so that a self-issued certificate's issuer is its finished subject.
        if (X509_set_issuer_name(certificate,
                                 X509_get_subject_name(m_issuer != nullptr ? m_issuer : certificate)) != 1)
            fail(QStringLiteral("Could not set the certificate's issuer"));
        else if (X509_sign(certificate, issuerKey, EVP_sha256()) <= 0)
            fail(QStringLiteral("Could not sign the certificate"));
    }
    if (!m_failure.isEmpty()) {
        if (why)
            *why = m_failure;
        return nullptr;
    }
    return std::move(m_certificate);
}

} // namespace brevant::devd::tls
