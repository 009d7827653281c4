// The local authority: what it may sign, what it makes, when a site's certificate is renewed,
// and what real clients make of its certificates: Debian's openssl (x509, verify, s_server,
// s_client) and Python's ssl module. Certificates outside the constraints are forged here by
// signing with the authority's key directly, past issue()'s refusal, to show that the
// certificate itself stops them.

#include "LocalAuthority.h"
#include "Certificates.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

using namespace brevant::devd::tls;

namespace {

struct Ran {
    int exitCode = -1;
    QString output; // standard output and errors together
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(20'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

Ran openssl(const QStringList& arguments) {
    return run(QStringLiteral("openssl"), arguments);
}

bool hasOpenSsl() {
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

// `openssl x509 -text` of `pem` shows each of `lines`.
void expectText(const QString& pem, const QStringList& lines) {
    const Ran text = openssl({"x509", "-noout", "-text", "-in", pem});
    for (const QString& line : lines)
        QVERIFY2(text.output.contains(line), qPrintable(line + " not in:\n" + text.output));
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A certificate and key that name `authority` as their issuer, signed with its key (or with
// `signer`'s), bypassing issue(): any names at all.
SiteCertificate forge(const LocalAuthority& authority, const QStringList& dns, const QStringList& ips,
                      const QString& commonName, const QDateTime& now,
                      const LocalAuthority* signer = nullptr) {
    const Certificate ca = certificateFromPem(authority.certificatePem(), nullptr);
    const Key caKey = keyFromPem((signer != nullptr ? signer : &authority)->keyPem(), nullptr);
    const Key key = makeP256Key(nullptr);
    CertificateDraft draft(key.get(), ca.get(), now.addSecs(-3600), now.addDays(30));
    draft.addSubjectEntry(NID_commonName, commonName);
    draft.addExtension(NID_key_usage, "critical,digitalSignature");
    draft.addExtension(NID_ext_key_usage, "serverAuth");
    draft.addExtension(NID_authority_key_identifier, "keyid:always");
    if (!dns.isEmpty() || !ips.isEmpty())
        draft.addAltNames(dns, ips);
    const Certificate forged = draft.sign(caKey.get(), nullptr);
    return forged ? SiteCertificate{toPem(forged.get()), toPem(key.get()), {}, {}} : SiteCertificate{};
}

// `openssl s_server` with a certificate on a free loopback port, until the end of the scope.
class TestServer {
public:
    TestServer(const QString& certificate, const QString& key) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Its input stays open: s_server ends at the end of it.
        m_process.start(QStringLiteral("openssl"),
                        {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("-cert"), certificate, QStringLiteral("-key"), key});
        const QDeadlineTimer deadline(10'000);
        QByteArray said;
        while (m_port == 0 && !deadline.hasExpired() &&
               m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            said += m_process.readAll();
            const qsizetype at = said.indexOf("ACCEPT 127.0.0.1:");
            const qsizetype end = said.indexOf('\n', at);
            if (at >= 0 && end > at)
                m_port = said.mid(at + 17, end - at - 17).trimmed().toUShort();
        }
    }
    ~TestServer() {
        m_process.kill();
        m_process.waitForFinished();
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Python's ssl with the default context (the authority alone trusted) and RFC 5280's strict
// checks on top: "verified" or OpenSSL's reason for the refusal.
const char* const kPythonClient = R"(
import socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[1])
context.verify_flags |= ssl.VERIFY_X509_STRICT
try:
    with socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=10) as plain:
        with context.wrap_socket(plain, server_hostname=sys.argv[3]):
            print("verified")
except ssl.SSLCertVerificationError as error:
    print(error.verify_message)
    sys.exit(1)
)";

} // namespace

class LocalAuthorityTest : public QObject {
    Q_OBJECT

    QDateTime m_now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    std::optional<LocalAuthority> m_authority;
    QTemporaryDir m_dir;
    QString m_caFile;

private slots:
    void initTestCase() {
        QString why;
        m_authority = LocalAuthority::create(QStringLiteral("devbox"), m_now, &why);
        QVERIFY2(m_authority, qPrintable(why));
        QVERIFY(m_dir.isValid());
        m_caFile = writeFile(m_dir, QStringLiteral("ca.pem"), m_authority->certificatePem());
        QVERIFY(!m_caFile.isEmpty());
    }

    void refusal_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("refusedBecause"); // a piece of the reason; empty when accepted
        const QString outside =
            QStringLiteral("may sign only names under .test, .localhost, .internal, .local, "
                           ".example or .invalid (and localhost itself)");
        for (const char* accepted : {"site.test", "a.b.localhost", "localhost", "x.internal", "my-app.local",
                                     "shop.example", "shop.invalid", "Shop.TEST", "xn--bcher-kva.test"})
            QTest::newRow(accepted) << accepted << QString();
        QTest::newRow("shop.com") << "shop.com"
                                  << outside + QStringLiteral(", so that its key could never be used "
                                                              "to impersonate a real site. Use a domain "
                                                              "such as shop.test.");
        QTest::newRow("a zone's name inside another")
            << "shop.test.com" << QStringLiteral("such as shop.test.");
        QTest::newRow("no dot before the zone") << "nottest" << outside;
        QTest::newRow("localhost's look-alike") << "localhost.evil.com" << outside;
        QTest::newRow("a bare zone") << "test" << QStringLiteral("every site under .test");
        QTest::newRow("a bare zone, upper case")
            << "INTERNAL" << QStringLiteral("every site under .internal");
        QTest::newRow("a wildcard") << "*.shop.test" << QStringLiteral("not a host name");
        QTest::newRow("a trailing dot") << "shop.test." << QStringLiteral("not a host name");
        QTest::newRow("an empty label") << "a..test" << QStringLiteral("not a host name");
        QTest::newRow("a hyphen first") << "-a.test" << QStringLiteral("not a host name");
        QTest::newRow("not ASCII") << QStringLiteral("bücher.test") << QStringLiteral("xn-- form");
        QTest::newRow("a comma") << "a.test,IP:8.8.8.8" << QStringLiteral("not a host name");
        QTest::newRow("too long for its wildcard")
            << QString(QStringLiteral("a.").repeated(124) + "test") << QStringLiteral("too long");
    }
    void refusal() {
        QFETCH(QString, domain);
        QFETCH(QString, refusedBecause);
        const std::optional<QString> refused = LocalAuthority::refusal(domain);
        QString why;
        const std::optional<SiteCertificate> site = m_authority->issue(domain, m_now, &why);
        if (refusedBecause.isEmpty()) {
            QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
            QVERIFY2(site, qPrintable(why));
            const Certificate leaf = certificateFromPem(site->certificatePem, nullptr);
            QCOMPARE(dnsNames(leaf.get()), QStringList({domain.toLower(), "*." + domain.toLower()}));
            QCOMPARE(commonName(leaf.get()), domain.toLower());
        } else {
            QVERIFY(refused);
            QVERIFY2(refused->contains(refusedBecause), qPrintable(*refused));
            QVERIFY(!site);
            QCOMPARE(why, *refused);
        }
    }

    void authority() {
        const QString day = m_now.date().toString(Qt::ISODate);
        QCOMPARE(m_authority->commonName(), "Kelvask Brevant local CA on devbox (" + day + ")");
        QCOMPARE(m_authority->subject(), "CN=Kelvask Brevant local CA on devbox (" + day +
                                             "),OU=local development CA,O=Kelvask Brevant");
        QCOMPARE(m_authority->notBefore().secsTo(m_now), 3600);
        QCOMPARE(m_authority->notAfter(), m_authority->notBefore().addYears(10));
        QVERIFY(m_authority->keyPem().startsWith("-----BEGIN PRIVATE KEY-----\n"));

        // A commonName over 64 characters would fail the whole authority.
        QString why;
        for (const QString& host :
             {QStringLiteral("a-rather-long-workstation-name.corp.example.com"), QString(100, u'h')}) {
            const std::optional<LocalAuthority> other = LocalAuthority::create(host, m_now, &why);
            QVERIFY2(other, qPrintable(why));
            QVERIFY(other->commonName().size() <= 64);
            QVERIFY(other->commonName().endsWith("(" + day + ")"));
        }
        QCOMPARE(LocalAuthority::create(QStringLiteral("build-machine-17.corp.example.com"), m_now, nullptr)
                     ->commonName(),
                 "Kelvask Brevant local CA on build-machine-17 (" + day + ")");

        if (!hasOpenSsl())
            QSKIP("openssl is not installed");
        const QString indent = "\n                ";
        expectText(m_caFile,
                   {"Signature Algorithm: ecdsa-with-SHA256", "ASN1 OID: prime256v1",
                    "Basic Constraints: critical" + indent + "CA:TRUE, pathlen:0",
                    "Key Usage: critical" + indent + "Certificate Sign, CRL Sign",
                    "Extended Key Usage: " + indent + "TLS Web Server Authentication",
                    "X509v3 Subject Key Identifier",
                    "Name Constraints: critical" + indent + "Permitted:" + indent + "  DNS:test" + indent +
                        "  DNS:localhost" + indent + "  DNS:internal" + indent + "  DNS:local" + indent +
                        "  DNS:example" + indent + "  DNS:invalid" + indent + "  IP:127.0.0.0/255.0.0.0" +
                        indent +
                        "  IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF\n            X509v3"});
        QCOMPARE(openssl({"x509", "-noout", "-fingerprint", "-sha256", "-in", m_caFile}).output.trimmed(),
                 "sha256 Fingerprint=" + m_authority->fingerprint());
        const Ran key = openssl({"pkey", "-noout", "-text", "-in",
                                 writeFile(m_dir, QStringLiteral("ca.key"), m_authority->keyPem())});
        QVERIFY2(key.output.contains(QLatin1StringView("ASN1 OID: prime256v1")), qPrintable(key.output));
    }

    void siteCertificate() {
        QString why;
        const std::optional<SiteCertificate> site =
            m_authority->issue(QStringLiteral("shop.test"), m_now, &why);
        QVERIFY2(site, qPrintable(why));
        QCOMPARE(site->notBefore.secsTo(m_now), 3600);
        QCOMPARE(site->notBefore.addDays(397), site->notAfter);
        QVERIFY(site->keyPem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
        QVERIFY(!m_authority->issue(QStringLiteral("shop.test"), m_now, std::chrono::days(398), &why));
        QVERIFY2(why.contains(QLatin1StringView("1 to 397 days")), qPrintable(why));
        // Never past the authority's own end.
        const QDateTime late = m_authority->notAfter().addDays(-100);
        QCOMPARE(m_authority->issue(QStringLiteral("shop.test"), late, nullptr)->notAfter,
                 m_authority->notAfter());
        QVERIFY(!m_authority->issue(QStringLiteral("shop.test"), m_authority->notAfter(), &why));

        if (!hasOpenSsl())
            QSKIP("openssl is not installed");
        const QString indent = "\n                ";
        expectText(writeFile(m_dir, QStringLiteral("shop.pem"), site->certificatePem),
                   {"Subject: CN = shop.test\n", "ASN1 OID: prime256v1", "ecdsa-with-SHA256",
                    "Basic Constraints: critical" + indent + "CA:FALSE",
                    "Key Usage: critical" + indent + "Digital Signature\n",
                    "Extended Key Usage: " + indent + "TLS Web Server Authentication\n",
                    "Subject Alternative Name: " + indent + "DNS:shop.test, DNS:*.shop.test\n",
                    "X509v3 Authority Key Identifier"});
    }

    void renewal() {
        const QString domain = QStringLiteral("shop.test");
        const SiteCertificate site = m_authority->issue(domain, m_now, nullptr).value();
        const QByteArray& full = site.certificatePem;
        const QByteArray brief =
            m_authority->issue(domain, m_now, std::chrono::days(20), nullptr)->certificatePem;
        QVERIFY(!m_authority->needsRenewal(full, domain, m_now));
        QVERIFY(!m_authority->needsRenewal(full, QStringLiteral("SHOP.test"), m_now));
        QVERIFY(m_authority->renewalReason(brief, domain, m_now)
                    ->contains(QLatin1StringView("fewer than 30 days")));
        // Until exactly 30 days before its end, it stays.
        const QDateTime end = site.notAfter;
        QVERIFY(!m_authority->needsRenewal(full, domain, end.addDays(-30)));
        QVERIFY(m_authority->needsRenewal(full, domain, end.addDays(-30).addSecs(1)));
        QVERIFY(m_authority->needsRenewal(full, domain, m_now.addSecs(-7200)));
        QVERIFY(m_authority->renewalReason(full, QStringLiteral("other.test"), m_now)
                    ->contains(QLatin1StringView("does not name other.test")));
        QVERIFY(m_authority->needsRenewal("not a certificate", domain, m_now));
        // Another authority of the same machine, made the same second: the same name, not the same key.
        const std::optional<LocalAuthority> other =
            LocalAuthority::create(QStringLiteral("devbox"), m_now, nullptr);
        QCOMPARE(other->subject(), m_authority->subject());
        QVERIFY(
            m_authority->renewalReason(other->issue(domain, m_now, nullptr)->certificatePem, domain, m_now)
                ->contains(QLatin1StringView("not signed by the current local authority")));
        // Its issuer's name and key identifier, but another key's signature.
        const SiteCertificate copied =
            forge(*m_authority, {domain, "*." + domain}, {}, domain, m_now, &*other);
        QVERIFY(!copied.certificatePem.isEmpty());
        QVERIFY(m_authority->needsRenewal(copied.certificatePem, domain, m_now));
    }

    void load() {
        QString why;
        const std::optional<LocalAuthority> loaded =
            LocalAuthority::load(m_authority->certificatePem(), m_authority->keyPem(), &why);
        QVERIFY2(loaded, qPrintable(why));
        QCOMPARE(loaded->certificatePem(), m_authority->certificatePem());
        QCOMPARE(loaded->fingerprint(), m_authority->fingerprint());
        // What the loaded one signs, the original counts as its own.
        const QByteArray site = loaded->issue(QStringLiteral("shop.test"), m_now, nullptr)->certificatePem;
        QVERIFY(!m_authority->needsRenewal(site, QStringLiteral("shop.test"), m_now));

        const std::optional<LocalAuthority> other =
            LocalAuthority::create(QStringLiteral("devbox"), m_now, nullptr);
        QVERIFY(!LocalAuthority::load(m_authority->certificatePem(), other->keyPem(), &why));
        QCOMPARE(why, "The private key does not belong to the local authority's certificate.");

        // Refused, not prompted for on the terminal.
        const Key key = keyFromPem(m_authority->keyPem(), nullptr);
        const Owned<BIO, BIO_free> bio(BIO_new(BIO_s_mem()));
        QVERIFY(PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), "secret", 6, nullptr,
                                              nullptr) == 1);
        char* encrypted = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &encrypted);
        QVERIFY(!LocalAuthority::load(m_authority->certificatePem(), QByteArray(encrypted, size), &why));
        QVERIFY2(why.contains(QLatin1StringView("unencrypted")), qPrintable(why));

        // The same key and names, but no name constraints: a CA that could sign for any site.
        CertificateDraft draft(key.get(), nullptr, m_now, m_now.addDays(30));
        draft.addSubjectEntry(NID_commonName, m_authority->commonName());
        draft.addExtension(NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        draft.addExtension(NID_key_usage, "critical,keyCertSign,cRLSign");
        draft.addExtension(NID_ext_key_usage, "serverAuth");
        draft.addExtension(NID_subject_key_identifier, "hash");
        const Certificate unconstrained = draft.sign(key.get(), &why);
        QVERIFY2(unconstrained, qPrintable(why));
        QVERIFY(!LocalAuthority::load(toPem(unconstrained.get()), m_authority->keyPem(), &why));
        QVERIFY2(why.contains(QLatin1StringView("name constraints are missing")), qPrintable(why));

        QVERIFY(!LocalAuthority::load("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
                                      m_authority->keyPem(), &why));
        QVERIFY2(why.startsWith(QLatin1StringView("The certificate cannot be read (error:")),
                 qPrintable(why));
    }

    // `openssl verify`, strict and for a web server, of issued and forged certificates.
    void verify() {
        if (!hasOpenSsl())
            QSKIP("openssl is not installed");
        struct Case {
            QString issuedFor; // empty: forged with the names below
            QStringList dns, ips;
            QString commonName;
            QStringList check; // -verify_hostname or -verify_ip and the name
            bool ok;
        };
        const QStringList none;
        const QList<Case> cases = {
            {"shop.test", none, none, "", {"-verify_hostname", "shop.test"}, true},
            {"shop.test", none, none, "", {"-verify_hostname", "www.shop.test"}, true},
            {"localhost", none, none, "", {"-verify_hostname", "localhost"}, true},
            {"", {"example.com"}, none, "example.com", {"-verify_hostname", "example.com"}, false},
            {"", {"nottest"}, none, "nottest", none, false},
            {"", {"shop.test", "bank.com"}, none, "shop.test", {"-verify_hostname", "shop.test"}, false},
            // Without DNS names, OpenSSL holds a commonName that looks like one to the constraints.
            {"", none, none, "bank.com", none, false},
            {"", none, {"127.0.0.2"}, "loopback", {"-verify_ip", "127.0.0.2"}, true},
            {"", none, {"::1"}, "loopback", {"-verify_ip", "::1"}, true},
            {"", none, {"10.0.0.1"}, "lan", none, false},
            {"", none, {"2001:db8::1"}, "lan", none, false},
        };
        for (const Case& c : cases) {
            const SiteCertificate site = c.issuedFor.isEmpty()
                                             ? forge(*m_authority, c.dns, c.ips, c.commonName, m_now)
                                             : m_authority->issue(c.issuedFor, m_now, nullptr).value();
            const QString leaf = writeFile(m_dir, QStringLiteral("leaf.pem"), site.certificatePem);
            const Ran verified =
                openssl(QStringList{"verify", "-x509_strict", "-purpose", "sslserver", "-CAfile", m_caFile} +
                        c.check + QStringList{leaf});
            const QString row = c.issuedFor + c.dns.join(u' ') + c.ips.join(u' ') + ": " + verified.output;
            QVERIFY2(verified.output.contains(c.ok ? QStringLiteral(": OK\n")
                                                   : QStringLiteral("permitted subtree violation")),
                     qPrintable(row));
            QVERIFY2((verified.exitCode == 0) == c.ok, qPrintable(row));
        }
    }

    // A TLS server with the certificate, and clients that trust the authority alone.
    void handshake() {
        if (!hasOpenSsl())
            QSKIP("openssl is not installed");
        const bool python = !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
        struct Case {
            SiteCertificate site;
            QString hostName;
            bool accepted;
        };
        const SiteCertificate shop = m_authority->issue(QStringLiteral("shop.test"), m_now, nullptr).value();
        const QList<Case> cases = {
            {shop, "shop.test", true},
            {shop, "www.shop.test", true},
            {forge(*m_authority, {"example.com", "*.example.com"}, {}, "example.com", m_now), "example.com",
             false},
        };
        for (const Case& c : cases) {
            const QString certificate = writeFile(m_dir, QStringLiteral("server.pem"), c.site.certificatePem);
            const QString key = writeFile(m_dir, QStringLiteral("server.key"), c.site.keyPem);
            const TestServer server(certificate, key);
            QVERIFY(server.port() != 0);
            const QString port = QString::number(server.port());
            const Ran client =
                openssl({"s_client", "-brief", "-connect", "127.0.0.1:" + port, "-CAfile", m_caFile,
                         "-verify_return_error", "-servername", c.hostName, "-verify_hostname", c.hostName});
            QCOMPARE(client.exitCode == 0, c.accepted);
            QVERIFY2(client.output.contains(c.accepted ? QStringLiteral("Verification: OK")
                                                       : QStringLiteral("permitted subtree violation")),
                     qPrintable(client.output));
            if (!python)
                continue;
            const Ran py = run(QStringLiteral("python3"),
                               {"-c", QLatin1StringView(kPythonClient), m_caFile, port, c.hostName});
            QCOMPARE(py.output.trimmed(),
                     c.accepted ? QStringLiteral("verified") : QStringLiteral("permitted subtree violation"));
        }
        if (!python)
            QSKIP("python3 is not installed: only openssl's client was tried");
    }
};

QTEST_GUILESS_MAIN(LocalAuthorityTest)
#include "LocalAuthorityTest.moc"
