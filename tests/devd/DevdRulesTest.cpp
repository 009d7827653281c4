// The stand-in's pure rules: names, addresses, /proc parsing, the command line, the router and
// the files it owns.

#include "ActivityLog.h"
#include "BackupStore.h"
#include "ChunkedReader.h"
#include "ConfinedFiles.h"
#include "DevdConfig.h"
#include "DevdOptions.h"
#include "HostFigures.h"
#include "HostsFile.h"
#include "Names.h"
#include "PortProbe.h"
#include "RequestHead.h"
#include "Router.h"
#include "ServiceSimulator.h"
#include "StackPorts.h"
#include "StateStore.h"
#include "SystemHosts.h"
#include "ToolRoutes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace brevant;
using namespace brevant::devd;

// A QtTest class whose private slots run as test functions in declaration order; a slot ending in
// _data fills the rows that the slot of the same name without the suffix reads through QFETCH.
// Every check here calls a rule directly, with no daemon started.
class DevdRulesTest : public QObject {
    Q_OBJECT

private slots:
    // hostsBlock_data and hostsBlock are defined near the end of the file; the declaration order
    // here, not the order of the definitions, sets the order they run in.
    void hostsBlock_data();
    void hostsBlock();
    void stackPorts();
    void plainComponent_data();
    void plainComponent();
    void hostname_data();
    void hostname();
    void ipAddress_data();
    void ipAddress();
    void phpVersion_data();
    void phpVersion();
    void toolDomain_data();
    void toolDomain();
    void cloneName_data();
    void cloneName();
    void backupName_data();
    void backupName();

    // Parsers for /proc text. Each takes the file's bytes as an argument, so the rows below feed
    // fixed samples instead of reading the running machine.
    void procCpuModel();
    void procLoadAverages_data();
    void procLoadAverages();
    void procMemory();
    void procUptime();
    void serverConnections();
    void byteUsageShares_data();
    void byteUsageShares();

    // Request parsing: the head, how the body is framed, chunked bodies, then the command line and
    // the choice of who owns the configuration file.
    void hostsParse();
    void requestHead_data();
    void requestHead();
    void requestHeadFields();
    void chunkedBody();
    void options_data();
    void options();
    void optionsDefaultDataDirIsBesideConfig();
    void configOwnerChoice();

    // The router alone, driven through the file-local run() helper with a bare Request.
    void routerMatchesAndDecodes();
    void routerTellsMissingFromWrongMethod();

    // Files and folders the daemon owns: the token file, the data folder and its lock, service
    // logs, and writes kept inside a root folder.
    void configCreatedOwnerOnlyWithMarker();
    void configOfRealInstallationIsRefused();
    void configFolderIsRefused();
    void dataFolderOfSomeoneElseIsRefused();
    void dataFolderHasOneWriter();
    void logTailReturnsLastLines();
    void confinedWritesRefuseLinks();
};

// Rows for isPlainComponent, which decides whether a name can stand as one path component: "." and
// "..", any separator, NUL and line feed are refused, while dots, spaces and non-ASCII letters
// inside a name are allowed.
void DevdRulesTest::plainComponent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("word") << "blog" << true;
    QTest::newRow("dots inside") << "my.site.v2" << true;
    QTest::newRow("leading dot") << ".hidden" << true;
    QTest::newRow("space inside") << "my site" << true;
    QTest::newRow("unicode") << QStringLiteral("caf\u00e9") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("climbing") << "../etc" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    // The NUL is added as a QChar so that it stays inside the QString; a plain "a\0b" literal
    // would be cut short at the NUL.
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    QTest::newRow("newline") << "a\nb" << false;
    // 255 and 256 ASCII characters bound the length limit from both sides.
    QTest::newRow("255 bytes") << QString(255, u'x') << true;
    QTest::newRow("256 bytes") << QString(256, u'x') << false;
    // Each é takes two bytes in UTF-8, so 128 of them make 256 bytes, one more than the passing
    // 255-byte row. The limit therefore counts encoded bytes: a count of characters would give 128
    // and accept the name.
    QTest::newRow("128 two-byte chars") << QString(128, QChar(0xe9)) << false;
}

void DevdRulesTest::plainComponent() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(isPlainComponent(name), plain);
}

// Rows for isValidHostname: each dot-separated label holds 1 to 63 letters, digits or inner
// hyphens, and the whole name is at most 253 characters.
void DevdRulesTest::hostname_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("single label") << "localhost" << true;
    QTest::newRow("project domain") << "my-site.test" << true;
    QTest::newRow("digits") << "123.example" << true;
    QTest::newRow("upper case") << "MySite.Local" << true;
    QTest::newRow("63-char label") << QString(63, u'a') + ".test" << true;
    QTest::newRow("64-char label") << QString(64, u'a') + ".test" << false;
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters, exactly the limit; the next row has 62 in
    // the last label, which makes 254 and is refused.
    QTest::newRow("253 in all") << (QString(63, u'a') + "." + QString(63, u'b') + "." + QString(63, u'c') +
                                    "." + QString(61, u'd'))
                                << true;
    QTest::newRow("254 in all") << (QString(63, u'a') + "." + QString(63, u'b') + "." + QString(63, u'c') +
                                    "." + QString(62, u'd'))
                                << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading hyphen") << "-site.test" << false;
    QTest::newRow("trailing hyphen") << "site-.test" << false;
    QTest::newRow("empty label") << "site..test" << false;
    QTest::newRow("trailing dot") << "site.test." << false;
    QTest::newRow("underscore") << "my_site.test" << false;
    QTest::newRow("space") << "my site.test" << false;
    // A line feed inside the name is refused, so one accepted name cannot carry a second line with
    // another entry.
    QTest::newRow("second name smuggled") << "a.test\nevil.test" << false;
}

void DevdRulesTest::hostname() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidHostname(name), valid);
}

// Rows for isValidIpAddress: only a bare address in its standard dotted or colon form passes, with
// no surrounding text and no zone suffix.
void DevdRulesTest::ipAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("private") << "192.168.1.20" << true;
    QTest::newRow("ipv6 loopback") << "::1" << true;
    QTest::newRow("ipv6 full") << "2001:db8::8a2e:370:7334" << true;
    // inet_aton-style shorthand such as "127.1" is refused even though some parsers accept it.
    QTest::newRow("short ipv4") << "127.1" << false;
    QTest::newRow("octet too big") << "256.0.0.1" << false;
    QTest::newRow("name") << "localhost" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("padded") << " 127.0.0.1" << false;
    QTest::newRow("with host") << "127.0.0.1 evil.test" << false;
    // The unspecified addresses count as valid; the rule judges the form of the text, not where
    // the address leads.
    QTest::newRow("any") << "0.0.0.0" << true;
    QTest::newRow("ipv4-mapped") << "::ffff:10.0.0.1" << true;
    // Resolvers read a leading zero as octal: 010.0.0.1 may mean 8.0.0.1.
    QTest::newRow("leading zero") << "010.0.0.1" << false;
    QTest::newRow("zone") << "fe80::1%eth0" << false;
    // A zone suffix is refused in every form, and this row shows why it matters: a line feed after
    // % would let the text continue as a second hosts line.
    QTest::newRow("zone with line feed") << "::1%\n1.2.3.4 x.test" << false;
    QTest::newRow("trailing line feed") << "::1\n" << false;
    QTest::newRow("NUL") << QString(QStringLiteral("::1") + QChar(0)) << false;
    // Full-width digits are Unicode digits but not ASCII ones, and they are refused.
    QTest::newRow("full-width digits") << QStringLiteral("\uff11\uff12\uff17.0.0.1") << false;
}

void DevdRulesTest::ipAddress() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidIpAddress(text), valid);
}

// Rows for isPhpVersion: one to three dot-separated numeric parts with nothing else around them;
// empty parts, suffixes, a four-digit part and very long input are all refused.
void DevdRulesTest::phpVersion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("major") << "8" << true;
    QTest::newRow("minor") << "8.3" << true;
    QTest::newRow("patch") << "8.3.12" << true;
    QTest::newRow("four parts") << "8.3.1.2" << false;
    QTest::newRow("suffix") << "8.3-fpm" << false;
    QTest::newRow("empty part") << "8..3" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("four digits") << "8.1000" << false;
    QTest::newRow("line feed") << "8.3\n" << false;
    QTest::newRow("NUL") << QString(QStringLiteral("8.3") + QChar(0)) << false;
    QTest::newRow("100 KB") << QString(100'000, u'8') << false;
}

void DevdRulesTest::phpVersion() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isPhpVersion(text), valid);
}

// Rows for ToolRoutes::domainFor, which turns a project name into a domain under ".test", as the
// rows trace it. Case is lowered, "_" and runs of other separators become a single hyphen, hyphens
// are trimmed at the ends, "é" leaves nothing, a name with nothing usable falls back to "project",
// and the label is cut to 63 characters.
void DevdRulesTest::toolDomain_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("domain");
    QTest::newRow("plain") << "site"
                           << "site.test";
    QTest::newRow("underscore and case") << "My_Site"
                                         << "my-site.test";
    // "--a  b..c--": the leading and trailing hyphens go, the double space and the double dot each
    // become one hyphen, giving "a-b-c.test".
    QTest::newRow("runs and edges") << "--a  b..c--"
                                    << "a-b-c.test";
    QTest::newRow("accented") << QStringLiteral("caf\u00e9") << "caf.test";
    QTest::newRow("nothing usable") << "___"
                                    << "project.test";
    // 70 a's are cut to 63, the label limit that the hostname rows check, so the result stays a
    // valid host name.
    QTest::newRow("long") << QString(70, u'a') << QString(63, u'a') + ".test";
}

// Besides the exact string, every derived domain must itself pass isValidHostname.
void DevdRulesTest::toolDomain() {
    QFETCH(QString, name);
    QFETCH(QString, domain);
    QCOMPARE(ToolRoutes::domainFor(name), domain);
    QVERIFY(isValidHostname(domain));
}

// Rows for ToolRoutes::cloneName: the last path segment of a URL, an scp-like address or a local
// path, with a trailing "/" and a ".git" suffix dropped.
void DevdRulesTest::cloneName_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("https .git") << "https://github.com/user/site.git"
                                << "site";
    QTest::newRow("https no suffix") << "https://example.org/user/site"
                                     << "site";
    QTest::newRow("trailing slash") << "https://example.org/user/site/"
                                    << "site";
    QTest::newRow("scp-like") << "git@example.org:user/tool.git"
                              << "tool";
    QTest::newRow("scp-like top") << "git@example.org:tool.git"
                                  << "tool";
    QTest::newRow("file url") << "file:///srv/repos/app.git"
                              << "app";
    QTest::newRow("local path") << "/tmp/work/repo"
                                << "repo";
    // A URL whose last segment is only ".git" yields an empty name.
    QTest::newRow("only .git") << "https://example.org/.git"
                               << "";
    // cloneName returns ".." unchanged; the plainComponent rows show that isPlainComponent refuses
    // both this and the empty name.
    QTest::newRow("dot dot") << "/tmp/.."
                             << "..";
}

void DevdRulesTest::cloneName() {
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(ToolRoutes::cloneName(url), name);
}

// Rows for BackupStore::isBackupName: "backup-", eight digits, "-", six digits, an optional "-n"
// counter, then ".tar.gz". Hidden ".partial" files, other names, paths and a seven-digit first
// field are refused.
void DevdRulesTest::backupName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "backup-20240305-102030.tar.gz" << true;
    QTest::newRow("second in one second") << "backup-20240305-102030-2.tar.gz" << true;
    QTest::newRow("partial") << ".backup-20240305-102030.tar.gz.partial" << false;
    QTest::newRow("other file") << "hosts" << false;
    QTest::newRow("climbing") << "../backup-20240305-102030.tar.gz" << false;
    QTest::newRow("short date") << "backup-2024035-102030.tar.gz" << false;
}

void DevdRulesTest::backupName() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(BackupStore::isBackupName(name), valid);
}

// cpuModel takes the first "model name" value, falls back to the "Hardware" value that ARM boards
// give, and returns an empty string when the value is blank or the input is empty.
void DevdRulesTest::procCpuModel() {
    const QByteArray x86 = "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7B13\n"
                           "processor\t: 1\nmodel name\t: AMD EPYC 7B13\n";
    QCOMPARE(procfs::cpuModel(x86), QStringLiteral("AMD EPYC 7B13"));
    // ARM boards name the chip under "Hardware" and have no "model name".
    const QByteArray arm = "processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\nRevision\t: c03111\n";
    QCOMPARE(procfs::cpuModel(arm), QStringLiteral("BCM2835"));
    QCOMPARE(procfs::cpuModel("processor : 0\nmodel name :   \n"), QString());
    QCOMPARE(procfs::cpuModel(""), QString());
}

// loadAverages reads the first three numbers of /proc/loadavg. With fewer than three fields, or
// fields that are not numbers, it returns an empty list rather than a partial one.
void DevdRulesTest::procLoadAverages_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<double>>("values");
    QTest::newRow("usual") << QByteArray("0.52 0.58 0.59 1/467 12345\n") << QList<double>{0.52, 0.58, 0.59};
    QTest::newRow("busy") << QByteArray("12.00 8.5 4.25 3/900 1\n") << QList<double>{12.0, 8.5, 4.25};
    QTest::newRow("too short") << QByteArray("0.52 0.58\n") << QList<double>{};
    QTest::newRow("garbage") << QByteArray("a b c d e") << QList<double>{};
    QTest::newRow("empty") << QByteArray() << QList<double>{};
}

void DevdRulesTest::procLoadAverages() {
    QFETCH(QByteArray, text);
    QFETCH(QList<double>, values);
    QCOMPARE(procfs::loadAverages(text), values);
}

// memory() turns kB into bytes (× 1024). Free memory is MemAvailable when present, and used memory
// is total minus free: 16000000 − 4000000 = 12000000 kB, which is 75%.
void DevdRulesTest::procMemory() {
    const QByteArray modern = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                              "MemAvailable:    4000000 kB\nBuffers:          100000 kB\n";
    const std::optional<ByteUsage> m = procfs::memory(modern);
    QVERIFY(m);
    QCOMPARE(m->total, 16000000LL * 1024);
    QCOMPARE(m->free, 4000000LL * 1024); // available, not the smaller MemFree
    QCOMPARE(m->used, 12000000LL * 1024);
    QCOMPARE(m->percentUsed, 75);

    // Kernels before 3.14 have no MemAvailable.
    const std::optional<ByteUsage> old = procfs::memory("MemTotal: 1000 kB\nMemFree: 250 kB\n");
    // Without MemAvailable, MemFree is used instead: 1000 − 250 = 750 kB used, again 75%.
    QVERIFY(old);
    QCOMPARE(old->free, 250LL * 1024);
    QCOMPARE(old->percentUsed, 75);

    // Without MemTotal there is no result at all, and empty input gives none either.
    QVERIFY(!procfs::memory("MemFree: 250 kB\n"));
    QVERIFY(!procfs::memory(""));
}

// uptimeSeconds truncates the first field to whole seconds: 1368.91 gives 1368 and 0.40 gives 0.
// Negative or non-numeric text gives no value.
void DevdRulesTest::procUptime() {
    QCOMPARE(procfs::uptimeSeconds("1368.91 2500.12\n"), std::optional<qint64>(1368));
    QCOMPARE(procfs::uptimeSeconds("0.40 0.10"), std::optional<qint64>(0));
    QVERIFY(!procfs::uptimeSeconds("soon"));
    QVERIFY(!procfs::uptimeSeconds("-5 1"));
}

void DevdRulesTest::serverConnections() {
    // Apache's 8080 (1F90): its listener, a request under way, one the client closed, one long done.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
        "   1: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 12 1\n"
        "   2: 0100007F:1F90 0100007F:D432 08 00000000:00000000 00:00000000 00000000  1000        0 13 1\n"
        "   3: 0100007F:1F90 0100007F:D433 06 00000000:00000000 03:00000F00 00000000     0        0 0 3\n"
        "   4: 0100007F:D434 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 14 1\n";
    // Of the five rows, two count for 8080. A port with no rows gives 0, a set of ports counts
    // matches on any of them, and empty input gives 0.
    QCOMPARE(ports::connectionsIn(tcp, {8080}), 2);
    QCOMPARE(ports::connectionsIn(tcp, {8081}), 0);
    QCOMPARE(ports::connectionsIn(tcp, {8443, 8080}), 2);
    QCOMPARE(ports::connectionsIn(QByteArray(), {8080}), 0);
}

// Rows for byteUsage(total, free). Used is total − free, floored at zero, and the percentage
// rounds half up. 1 of 200 is 0.5%, giving 1; 4 of 1000 is 0.4%, giving 0. A zero total gives 0%
// with no division, and free above total is clamped so that used is 0.
void DevdRulesTest::byteUsageShares_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("percent");
    QTest::newRow("quarter used") << 400LL << 300LL << 100LL << 25LL;
    QTest::newRow("rounds half up") << 200LL << 199LL << 1LL << 1LL;
    QTest::newRow("rounds down") << 1000LL << 996LL << 4LL << 0LL;
    QTest::newRow("full") << 10LL << 0LL << 10LL << 100LL;
    QTest::newRow("zero total") << 0LL << 0LL << 0LL << 0LL;
    QTest::newRow("free above total is clamped") << 10LL << 20LL << 0LL << 0LL;
}

// Beyond the columns, free + used must always equal total, which shows that free is clamped down
// to total in the last row.
void DevdRulesTest::byteUsageShares() {
    QFETCH(qint64, total);
    QFETCH(qint64, free);
    QFETCH(qint64, used);
    QFETCH(qint64, percent);
    const ByteUsage u = byteUsage(total, free);
    QCOMPARE(u.total, total);
    QCOMPARE(u.used, used);
    QCOMPARE(u.percentUsed, percent);
    QCOMPARE(u.free + u.used, total);
}

// HostsFile::parse skips comment lines, blank lines and trailing comments, and emits one entry per
// name on a line. The row with only "lonely" (an address with no name) yields nothing.
void DevdRulesTest::hostsParse() {
    const QByteArray text = "# comment line\n"
                            "127.0.0.1\tlocalhost\n"
                            "\n"
                            "10.0.0.5   one.test two.test  # trailing comment\n"
                            "::1 localhost\n"
                            "lonely\n";
    const QList<DNSEntry> expected = {
        {"127.0.0.1", "localhost"}, {"10.0.0.5", "one.test"}, {"10.0.0.5", "two.test"}, {"::1", "localhost"}};
    QCOMPARE(HostsFile::parse(text), expected);
}

// Rows for parseRequestHead. A refusal carries the status to answer with: 505 for an unsupported
// version, 431 for too many fields, and 400 for anything malformed.
void DevdRulesTest::requestHead_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("refusal"); // 0: parsed
    const QByteArray get = "GET /api/status HTTP/1.1\r\n";
    QTest::newRow("plain") << get + "Host: x\r\n\r\n" << 0;
    QTest::newRow("no fields") << get + "\r\n" << 0;
    QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 0;
    QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400;
    // Only a target that starts with "/" is accepted; an absolute URL is refused.
    QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("control in target") << QByteArray("GET /a\x01b HTTP/1.1\r\n\r\n") << 400;
    // Every line must end in CRLF; a bare LF, a folded continuation line, a space before the
    // colon, or a NUL or lone CR inside a value is refused.
    QTest::newRow("bare line feed") << get + "Host: x\nX: y\r\n\r\n" << 400;
    QTest::newRow("folded line") << get + "X: a\r\n b\r\n\r\n" << 400;
    QTest::newRow("space before colon") << get + "X : a\r\n\r\n" << 400;
    // The explicit length of 10 keeps the embedded NUL, which a plain literal would end the array
    // at.
    QTest::newRow("NUL in value") << get + QByteArray("X: a\0b\r\n\r\n", 10) << 400;
    QTest::newRow("CR in value") << get + "X: a\rb\r\n\r\n" << 400;
    QByteArray many = get;
    for (int i = 0; i < 101; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    // 101 field lines already make the head too large, and it is refused with 431.
    QTest::newRow("101 fields") << many + "\r\n" << 431;
}

// The parse result is a variant, either a RequestHead or an HttpRefusal. Any refusal must also
// carry a non-empty message for the answer.
void DevdRulesTest::requestHead() {
    QFETCH(QByteArray, head);
    QFETCH(int, refusal);
    const auto parsed = parseRequestHead(head);
    if (refusal == 0) {
        QVERIFY(std::holds_alternative<RequestHead>(parsed));
        return;
    }
    QVERIFY(std::holds_alternative<HttpRefusal>(parsed));
    QCOMPARE(std::get<HttpRefusal>(parsed).status, refusal);
    QVERIFY(!std::get<HttpRefusal>(parsed).message.isEmpty());
}

// Header lookup is case-insensitive and trims the value ("  Bearer abc " becomes "Bearer abc"). A
// field sent twice is joined with ", ", and the query is split off from the path.
void DevdRulesTest::requestHeadFields() {
    auto parse = [](const QByteArray& head) { return std::get<RequestHead>(parseRequestHead(head)); };
    const RequestHead h = parse("POST /api/services/nginx/logs?lines=5&x=%20y HTTP/1.1\r\n"
                                "Authorization:   Bearer abc \r\nX-Twice: 1\r\nx-twice: 2\r\n"
                                "Content-Length: 7\r\n\r\n");
    QCOMPARE(h.method, QByteArray("POST"));
    QCOMPARE(h.path, QStringLiteral("/api/services/nginx/logs"));
    QCOMPARE(h.query.queryItemValue(QStringLiteral("lines")), QStringLiteral("5"));
    QCOMPARE(h.value("authorization"), QByteArray("Bearer abc"));
    QCOMPARE(h.value("x-twice"), QByteArray("1, 2"));
    QVERIFY(!h.closesAfter());
    QCOMPARE(std::get<LengthBody>(h.framing()).length, 7);

    // HTTP/1.0 closes unless asked not to; HTTP/1.1 closes when asked.
    QVERIFY(parse("GET / HTTP/1.0\r\n\r\n").closesAfter());
    QVERIFY(!parse("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n").closesAfter());
    QVERIFY(parse("GET / HTTP/1.1\r\nConnection: close\r\n\r\n").closesAfter());
    // An upgrade needs Upgrade: websocket in any case plus Connection listing Upgrade among its
    // tokens; Upgrade alone, as in the next line, is not enough.
    QVERIFY(parse("GET /ws HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n\r\n")
                .isWebSocketUpgrade());
    QVERIFY(!parse("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\n\r\n").isWebSocketUpgrade());

    // Framing: anything two parsers could read in two ways is refused.
    auto framing = [&](const QByteArray& fields) {
        return parse("POST / HTTP/1.1\r\n" + fields + "\r\n").framing();
    };
    QVERIFY(std::holds_alternative<NoBody>(framing("")));
    QVERIFY(std::holds_alternative<ChunkedBody>(framing("Transfer-Encoding: Chunked\r\n")));
    // Two equal Content-Length values read as one. Unequal values, a negative number, hex and a
    // number too large for the type are refused, as is Content-Length together with
    // Transfer-Encoding.
    QCOMPARE(std::get<LengthBody>(framing("Content-Length: 5\r\nContent-Length: 5\r\n")).length, 5);
    QCOMPARE(std::get<HttpRefusal>(framing("Content-Length: 5\r\nContent-Length: 6\r\n")).status, 400);
    QCOMPARE(std::get<HttpRefusal>(framing("Content-Length: -1\r\n")).status, 400);
    QCOMPARE(std::get<HttpRefusal>(framing("Content-Length: 0x10\r\n")).status, 400);
    QCOMPARE(std::get<HttpRefusal>(framing("Content-Length: 99999999999999999999\r\n")).status, 400);
    QCOMPARE(std::get<HttpRefusal>(framing("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n")).status,
             400);
    // Any transfer coding other than chunked alone is answered with 501 rather than 400.
    QCOMPARE(std::get<HttpRefusal>(framing("Transfer-Encoding: gzip, chunked\r\n")).status, 501);
}

// The reader skips chunk extensions and reads the trailer through its closing blank line. It
// consumes exactly the body, so the bytes of a pipelined next request are left in the device.
void DevdRulesTest::chunkedBody() {
    // Two chunks, an extension and a trailer; the next request's bytes stay unread.
    QByteArray wire = "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\nGET / HTTP/1.1\r\n";
    // The QBuffer reads straight from wire; the variable lives until the end of the function, as
    // the buffer needs.
    QBuffer in(&wire);
    in.open(QIODevice::ReadOnly);
    ChunkedReader reader(1024);
    QCOMPARE(reader.readFrom(in), ChunkedReader::State::Done);
    QCOMPARE(reader.body(), QByteArray("hello world"));
    QCOMPARE(in.readAll(), QByteArray("GET / HTTP/1.1\r\n"));

    // Arriving in pieces: More until the end.
    QBuffer pieces;
    pieces.open(QIODevice::ReadWrite);
    ChunkedReader slow(1024);
    const QByteArray whole = "3\r\nabc\r\n0\r\n\r\n";
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // Writing moves the position of the buffer, so the read position is saved, the byte is
        // written at the end, and the saved position is restored; without this the reader would
        // start past the new byte.
        const qint64 at = pieces.pos();
        pieces.seek(pieces.size());
        pieces.write(whole.mid(i, 1));
        pieces.seek(at);
        QCOMPARE(slow.readFrom(pieces),
                 i + 1 == whole.size() ? ChunkedReader::State::Done : ChunkedReader::State::More);
    }
    QCOMPARE(slow.body(), QByteArray("abc"));

    // Runs one ChunkedReader with the given body limit and returns the refusal status, or 0 when
    // it did not fail.
    auto outcome = [](QByteArray bytes, qint64 limit) {
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        ChunkedReader r(limit);
        return r.readFrom(b) == ChunkedReader::State::Failed ? r.refusal().status : 0;
    };
    // The limit applies to the total across chunks: 5 + 1 = 6 bytes, over the limit of 5.
    QCOMPARE(outcome("5\r\nhello\r\n1\r\nx\r\n0\r\n\r\n", 5), 413); // over the limit in total
    // A size of fifteen hex f's is refused as too large from the size line alone, before any data
    // is awaited.
    QCOMPARE(outcome("fffffffffffffff\r\n", 1024), 413);
    QCOMPARE(outcome("zz\r\n", 1024), 400);
    // After the 3 announced bytes the reader expects CRLF and finds "X", so the chunk is
    // malformed.
    QCOMPARE(outcome("3\r\nabcX\r\n", 1024), 400); // data longer than announced
    QCOMPARE(outcome("3\nabc\r\n0\r\n\r\n", 1024), 400);
    // 2000 digits with no line end exceed any size line the reader will hold, so it fails instead
    // of waiting for more.
    QCOMPARE(outcome(QByteArray(2000, '1'), 1024), 400); // a size line without end
}

// Rows for parseOptions. exitCode -1 means the arguments gave options to run with and port is the
// expected port; 2 marks a usage error, 0 is --help. The default port is 19400.
void DevdRulesTest::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: a run
    QTest::addColumn<int>("port");
    QTest::newRow("none") << QStringList{} << -1 << 19400;
    QTest::newRow("ephemeral") << QStringList{"--port", "0"} << -1 << 0;
    QTest::newRow("port too big") << QStringList{"--port", "65536"} << 2 << 0;
    QTest::newRow("port not a number") << QStringList{"--port", "http"} << 2 << 0;
    // --fail takes path=status, and the status must lie in an HTTP range: 99 is refused, and so is
    // a path given without "=".
    QTest::newRow("fail with status") << QStringList{"--fail", "/api/status=503"} << -1 << 19400;
    QTest::newRow("fail without status") << QStringList{"--fail", "/api/status"} << 2 << 0;
    QTest::newRow("fail status out of range") << QStringList{"--fail", "/api/status=99"} << 2 << 0;
    QTest::newRow("negative delay") << QStringList{"--delay-ms", "-1"} << 2 << 0;
    QTest::newRow("close-ws not a number") << QStringList{"--close-ws-after", "soon"} << 2 << 0;
    QTest::newRow("stray argument") << QStringList{"serve"} << 2 << 0;
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << 0;
    QTest::newRow("help") << QStringList{"--help"} << 0 << 0;
    // --idle-timeout is in seconds and may be fractional; zero or non-numeric values are refused.
    QTest::newRow("idle timeout") << QStringList{"--idle-timeout", "0.5"} << -1 << 19400;
    QTest::newRow("idle timeout zero") << QStringList{"--idle-timeout", "0"} << 2 << 0;
    QTest::newRow("idle timeout not a number") << QStringList{"--idle-timeout", "soon"} << 2 << 0;
    QTest::newRow("figures still") << QStringList{"--figures", "still"} << -1 << 19400;
    QTest::newRow("figures unknown") << QStringList{"--figures", "random"} << 2 << 0;
    QTest::newRow("owner by name") << QStringList{"--owner", "root"} << -1 << 19400;
    QTest::newRow("owner by uid") << QStringList{"--owner", "0"} << -1 << 19400;
    QTest::newRow("owner unknown") << QStringList{"--owner", "no-such-user-here"} << 2 << 0;
}

// parseOptions expects the program name first, as in argv, so it is prepended here.
void DevdRulesTest::options() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, port);
    arguments.prepend(QStringLiteral("brevant-devd"));
    const ParsedOptions parsed = parseOptions(arguments);
    if (exitCode >= 0) {
        QVERIFY(std::holds_alternative<OptionsExit>(parsed));
        QCOMPARE(std::get<OptionsExit>(parsed).exitCode, exitCode);
        QVERIFY(!std::get<OptionsExit>(parsed).text.isEmpty());
        return;
    }
    QVERIFY(std::holds_alternative<DevdOptions>(parsed));
    QCOMPARE(std::get<DevdOptions>(parsed).port, port);
}

// With --simulate, the data folder is "devd-data" beside the configuration file; the fields read
// below also show how the other options are converted.
void DevdRulesTest::optionsDefaultDataDirIsBesideConfig() {
    const ParsedOptions parsed =
        parseOptions({"brevant-devd", "--config", "/srv/x/brevant.config.json", "--fail", "status=500",
                      "--fail", "/ws=403", "--close-ws-after", "0.25", "--delay-ms", "40", "--simulate"});
    QVERIFY(std::holds_alternative<DevdOptions>(parsed));
    DevdOptions o = std::get<DevdOptions>(parsed);
    QCOMPARE(o.effectiveDataDir(), QStringLiteral("/srv/x/devd-data"));
    // Running the stack, the daemon's folder is the configuration's own (/opt/brevant).
    o.simulate = false;
    QCOMPARE(o.effectiveDataDir(), QStringLiteral("/srv/x"));
    QCOMPARE(o.failures.value(QStringLiteral("/status")), 500); // normalised to a leading slash
    QCOMPARE(o.failures.value(QStringLiteral("/ws")), 403);
    // --close-ws-after is in seconds: 0.25 s becomes 250 ms.
    QCOMPARE(o.closeWebSocketsAfter, std::optional<std::chrono::milliseconds>(250));
    QCOMPARE(o.delay, std::chrono::milliseconds(40));
    QCOMPARE(DevdOptions{}.effectiveDataDir(), QStringLiteral("/opt/brevant"));
    // Options not given keep their defaults: an idle timeout of 30 s, real figures and no owner.
    QCOMPARE(o.idleTimeout, std::chrono::milliseconds(30'000));
    QCOMPARE(o.figures, FigureMode::Real);
    QVERIFY(!o.owner);

    const auto other = std::get<DevdOptions>(
        parseOptions({"brevant-devd", "--idle-timeout", "0.25", "--figures", "changing", "--owner", "root"}));
    QCOMPARE(other.idleTimeout, std::chrono::milliseconds(250));
    QCOMPARE(other.figures, FigureMode::Changing);
    // --owner root resolves to uid 0 and gid 0.
    QCOMPARE(other.owner, std::optional<FileOwner>(FileOwner{0, 0}));
}

// chooseConfigOwner(requested, sudo invoker, effective uid, out, why) decides who should own the
// configuration file. An empty result means the file keeps its owner, and a false return is a
// refusal.
void DevdRulesTest::configOwnerChoice() {
    const FileOwner alice{1000, 1000}, bob{1001, 1002};
    auto choose = [](std::optional<FileOwner> requested, std::optional<FileOwner> sudo, uid_t euid,
                     std::optional<FileOwner>* chosen) {
        QString why;
        return chooseConfigOwner(requested, sudo, euid, chosen, &why);
    };
    std::optional<FileOwner> chosen;
    QVERIFY(choose(alice, bob, 0, &chosen)); // --owner wins over sudo
    QCOMPARE(chosen, std::optional<FileOwner>(alice));
    QVERIFY(choose(std::nullopt, bob, 0, &chosen)); // through sudo: the invoking user
    QCOMPARE(chosen, std::optional<FileOwner>(bob));
    QVERIFY(choose(std::nullopt, std::nullopt, 0, &chosen)); // plain root keeps the file
    QVERIFY(!chosen);
    QVERIFY(choose(std::nullopt, bob, 1000, &chosen)); // sudo -u alice: alice's own file
    QVERIFY(!chosen);
    QVERIFY(choose(alice, std::nullopt, 1000, &chosen)); // naming oneself asks for nothing
    QVERIFY(!chosen);
    QVERIFY(!choose(bob, std::nullopt, 1000, &chosen)); // only root gives files away

    // sudoInvoker turns the SUDO_UID and SUDO_GID strings into an owner. A uid of 0, empty text or
    // a non-numeric part gives none.
    QCOMPARE(sudoInvoker("1000", "1002"), std::optional<FileOwner>(FileOwner{1000, 1002}));
    QVERIFY(!sudoInvoker("0", "0")); // sudo from a root shell
    QVERIFY(!sudoInvoker("", ""));
    QVERIFY(!sudoInvoker("1000", "x"));
}

// Writes bytes with writeFileAtomically (third argument false) and reports only success, dropping
// the reason.
static bool put(const QString& path, const QByteArray& bytes) {
    QString why;
    return writeFileAtomically(path, bytes, false, &why);
}

// Builds a Request with only a method and a path set, and blocks on the router's coroutine until
// the Reply is ready.
static Reply run(const Router& router, const QByteArray& method, const QString& path) {
    Request r;
    r.method = method;
    r.path = path;
    return QCoro::waitFor(router.dispatch(r));
}

// A ":name" segment captures that segment into params. A literal route with a different number of
// segments lives beside it without clashing.
void DevdRulesTest::routerMatchesAndDecodes() {
    Router router;
    QString seen;
    router.add("GET", QStringLiteral("/services/:name/logs"), Router::immediate([&](const Request& r) {
                   seen = r.params.value(QStringLiteral("name"));
                   return Reply{200, "logs"};
               }));
    router.add("POST", QStringLiteral("/services/start-all"), Router::immediate([](const Request&) {
                   return Reply{200, "all"};
               }));

    // The handler stores the captured segment in seen, which the following lines read after each
    // dispatch.
    QCOMPARE(run(router, "GET", "/services/php-fpm/logs").body, QByteArray("logs"));
    QCOMPARE(seen, QStringLiteral("php-fpm"));
    // A segment arrives decoded, so a handler sees what the client meant, "/" included.
    QCOMPARE(run(router, "GET", "/services/a%2F..%2Fb/logs").status, 200);
    QCOMPARE(seen, QStringLiteral("a/../b"));
    QCOMPARE(run(router, "POST", "/services/start-all").body, QByteArray("all"));
}

// 405 means the path matches a route under another method; 404 means no route has this shape.
void DevdRulesTest::routerTellsMissingFromWrongMethod() {
    Router router;
    router.add("DELETE", QStringLiteral("/vhosts/:id"), Router::immediate([](const Request&) {
                   return Reply{200, {}};
               }));
    QCOMPARE(run(router, "GET", "/vhosts/abc").status, 405);
    QCOMPARE(run(router, "DELETE", "/vhosts").status, 404);
    // A ":id" segment must be non-empty, and extra segments also give 404.
    QCOMPARE(run(router, "DELETE", "/vhosts/").status, 404);   // an empty segment is no id
    QCOMPARE(run(router, "DELETE", "/vhosts//x").status, 404); // nor is a doubled slash one
    QCOMPARE(run(router, "DELETE", "/vhosts/abc/x").status, 404);
    // The body of a 404 is the JSON envelope the client decodes: success false and an error code
    // of NOT_FOUND.
    const Reply missing = run(router, "GET", "/nothing");
    const auto envelope = json::decode<APIResponse<EmptyRequest>>(missing.body);
    QVERIFY(envelope);
    QVERIFY(!envelope->success);
    QCOMPARE(envelope->error->code, std::optional<QString>(QStringLiteral("NOT_FOUND")));
}

// loadOrCreateToken creates the missing nested folders and a 64-character token, and writes the
// file for the owner only with the marker key that identifies it as the daemon's own.
void DevdRulesTest::configCreatedOwnerOnlyWithMarker() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/folder/brevant.config.json"));
    QString why;
    const std::optional<QString> token = loadOrCreateToken(path, &why);
    QVERIFY2(token, qPrintable(why));
    QCOMPARE(token->size(), 64);
    // The owner, group and other bits (the "user" bits only mirror one of them).
    const QFileDevice::Permissions modeBits(0x7077);
    QCOMPARE(QFile::permissions(path) & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(object.value(QStringLiteral("authToken")).toString(), *token);
    QCOMPARE(object.value(QLatin1StringView(kMarkerKey)).toString(), QLatin1StringView(kMarkerValue));
    // The client reads the same file: its record must decode.
    file.seek(0);
    // The file's JSON must decode as a BrevantConfig with the same token.
    QCOMPARE(json::decode<BrevantConfig>(file.readAll())->authToken, *token);

    // A second start reuses the token instead of replacing it.
    QCOMPARE(loadOrCreateToken(path, &why), token);
}

// A file without the marker is refused and left byte for byte as it was.
void DevdRulesTest::configOfRealInstallationIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brevant.config.json"));
    const QByteArray real = "{\"authToken\":\"real-secret\",\"port\":19400}";
    QVERIFY(put(path, real));
    QString why;
    QVERIFY(!loadOrCreateToken(path, &why));
    QVERIFY2(why.contains(QStringLiteral("not created by brevant-devd")), qPrintable(why));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), real); // untouched

    // Not JSON at all is not ours either.
    QVERIFY(put(path, "garbage"));
    QVERIFY(!loadOrCreateToken(path, &why));
    // Ours, but without a token: refused rather than silently given a new one.
    QVERIFY(put(path, "{\"createdBy\":\"brevant-devd\"}"));
    // A file with the marker but no authToken is refused too, rather than given a new token.
    QVERIFY(!loadOrCreateToken(path, &why));
    QVERIFY(why.contains(QStringLiteral("no authToken")));
}

// A path that names a folder is refused, with a reason that says so.
void DevdRulesTest::configFolderIsRefused() {
    QTemporaryDir dir;
    QString why;
    QVERIFY(!loadOrCreateToken(dir.path(), &why));
    QVERIFY(why.contains(QStringLiteral("folder")));
}

void DevdRulesTest::dataFolderOfSomeoneElseIsRefused() {
    QTemporaryDir dir;
    QVERIFY(put(dir.filePath(QStringLiteral("thesis.txt")), "mine"));
    QString why;
    QVERIFY(!StateStore(dir.path()).prepare(&why));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("www"))));

    // An empty folder is taken over, and then reopened on the next start.
    QTemporaryDir empty;
    // Each StateStore here is a temporary destroyed at the end of its statement, so the second
    // prepare on the same folder shows that a prepared folder can be opened again.
    QVERIFY(StateStore(empty.path()).prepare(&why));
    QVERIFY(QFileInfo(empty.filePath(QStringLiteral("www"))).isDir());
    QVERIFY(StateStore(empty.path()).prepare(&why));
}

// While one prepared StateStore is alive, a second on the same folder is refused as "in use". The
// hold ends when the first object is destroyed, and the same second object can then prepare.
void DevdRulesTest::dataFolderHasOneWriter() {
    QTemporaryDir dir;
    QString why;
    auto first = std::make_unique<StateStore>(dir.path());
    QVERIFY(first->prepare(&why));
    StateStore second(dir.path());
    QVERIFY(!second.prepare(&why));
    QVERIFY2(why.contains(QStringLiteral("in use")), qPrintable(why));
    first.reset(); // released when the first one stops
    QVERIFY2(second.prepare(&why), qPrintable(why));
}

// tail(name, n) returns the last n lines, each ending in a line feed; n = 0 gives an empty string.
void DevdRulesTest::logTailReturnsLastLines() {
    QTemporaryDir dir;
    StateStore store(dir.path());
    QString why;
    QVERIFY(store.prepare(&why));
    ActivityLog activity(store);
    ServiceSimulator services(store, activity);
    QVERIFY(services.load(&why));
    for (int i = 0; i < 3; ++i)
        QVERIFY(services.apply(QStringLiteral("redis"), ServiceSimulator::Action::Restart, &why));
    // opened + three restarts
    QCOMPARE(services.tail(QStringLiteral("redis"), 100).count(u'\n'), 4);
    // The last two of the four lines are the second and third restarts, so the opening line is
    // gone.
    const QString two = services.tail(QStringLiteral("redis"), 2);
    QCOMPARE(two.count(u'\n'), 2);
    QVERIFY(two.endsWith(QStringLiteral("restarted (simulated, port 6379)\n")));
    QVERIFY(!two.contains(QStringLiteral("log opened")));
    QCOMPARE(services.tail(QStringLiteral("redis"), 0), QString());
    // apache was never restarted, yet its log already has a line after load().
    QCOMPARE(services.tail(QStringLiteral("apache"), 1).count(u'\n'), 1);
}

// confined:: writes stay inside root: a true fourth argument to writeFile gives owner-only mode
// 0600, false replaces the content, and appendToFile adds to the end.
void DevdRulesTest::confinedWritesRefuseLinks() {
    QTemporaryDir dir, outside;
    const QString root = dir.path();
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    QVERIFY(put(victim, "precious"));
    QString why;
    QVERIFY(confined::makeFolders(root, QStringLiteral("www/site"), &why));
    QVERIFY(confined::writeFile(root, QStringLiteral("www/site/a.txt"), "one", true, &why));
    QCOMPARE(QFile::permissions(root + "/www/site/a.txt") & QFileDevice::Permissions(0x7077),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(confined::writeFile(root, QStringLiteral("www/site/a.txt"), "two", false, &why)); // replaced
    QVERIFY(confined::appendToFile(root, QStringLiteral("www/site/a.txt"), "+", &why));
    QFile a(root + "/www/site/a.txt");
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("two+"));
    // Only a.txt is in the folder, hidden files included, so the writes leave no temporary files
    // behind.
    QCOMPARE(QDir(root + "/www/site").entryList(QDir::Hidden | QDir::Files), QStringList{"a.txt"});

    // A link as the file, as a folder on the way, or as the folder to make: refused, never followed.
    QVERIFY(QFile::link(victim, root + "/www/site/notice.txt"));
    QVERIFY(QFile::link(outside.path(), root + "/www/linked"));
    QVERIFY(!confined::writeFile(root, QStringLiteral("www/site/notice.txt"), "x", false, &why));
    QVERIFY2(why.contains(QStringLiteral("symbolic link")), qPrintable(why));
    QVERIFY(!confined::appendToFile(root, QStringLiteral("www/site/notice.txt"), "x", &why));
    QVERIFY(!confined::writeFile(root, QStringLiteral("www/linked/victim.txt"), "x", false, &why));
    QVERIFY(!confined::appendToFile(root, QStringLiteral("www/linked/new.txt"), "x", &why));
    QVERIFY(!confined::makeFolders(root, QStringLiteral("www/linked"), &why));
    QVERIFY(!confined::makeFolders(root, QStringLiteral("www/linked/sub"), &why));
    // isLinkFree fails when any part of the path is a link, and is true for a path that does not
    // exist yet.
    QVERIFY(!confined::isLinkFree(root, QStringLiteral("www/linked"), &why));
    QVERIFY(!confined::isLinkFree(root, QStringLiteral("www/site/notice.txt"), &why));
    QVERIFY(confined::isLinkFree(root, QStringLiteral("www/site/a.txt"), &why));
    QVERIFY(confined::isLinkFree(root, QStringLiteral("www/missing/deeper"), &why));
    QFile v(victim);
    QVERIFY(v.open(QIODevice::ReadOnly));
    QCOMPARE(v.readAll(), QByteArray("precious"));
    // The folder outside holds only the victim, with its content unchanged: no refused write
    // created or changed a file there.
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"victim.txt"});

    // Paths that climb or are not plain are refused before anything is opened.
    for (const char* bad : {"../x", "www/../../x", "/etc/passwd", "www//x", ""})
        QVERIFY2(!confined::writeFile(root, QLatin1StringView(bad), "x", false, &why), bad);
}

// Rows for SystemHosts::withBlock, which keeps the daemon's entries between BEGIN and END lines
// that name the data root /opt/brevant. Text outside the block stays as it was.
void DevdRulesTest::hostsBlock_data() {
    QTest::addColumn<QByteArray>("hosts");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray block = "# BEGIN dev.kelvask.brevant /opt/brevant (kept by brevant-devd; changes inside are replaced)\n"
                             "127.0.0.1\tsite.test\n# END dev.kelvask.brevant /opt/brevant\n";
    // Another daemon's block (a test's, with its own data root) is never taken for this one's.
    const QByteArray theirs = "# BEGIN dev.kelvask.brevant /tmp/other (kept by brevant-devd; changes inside are replaced)\n"
                              "127.0.0.1\ttheirs.test\n# END dev.kelvask.brevant /tmp/other\n";
    QTest::newRow("appended") << QByteArray("127.0.0.1 localhost\n") << true << "127.0.0.1 localhost\n" + block;
    // A last line without a line break gets one before the block is appended.
    QTest::newRow("after a last line without its break")
        << QByteArray("127.0.0.1 localhost") << true << "127.0.0.1 localhost\n" + block;
    // A begin line with nothing after the marker is taken as this daemon's own and replaced where
    // it stands, while later lines such as "b  # kept" survive unchanged.
    QTest::newRow("replaced where it stands, the rest untouched")
        << QByteArray("a\n# BEGIN dev.kelvask.brevant\n127.0.0.1\told.test\n# END dev.kelvask.brevant\nb  # kept\n") << true
        << "a\n" + block + "b  # kept\n";
    // With no entries the block is removed, lines and all, instead of being left empty; a begin
    // line carrying "x" after the marker is removed like one naming /opt/brevant.
    QTest::newRow("taken out when empty") << QByteArray("a\n# BEGIN dev.kelvask.brevant x\n1.2.3.4 y\n# END dev.kelvask.brevant\nb\n")
                                          << false << QByteArray("a\nb\n");
    // A begin line without its end: only that line was ours; what follows is someone else's.
    QTest::newRow("unterminated") << QByteArray("a\n# BEGIN dev.kelvask.brevant\n10.0.0.1 theirs\n") << false
                                  << QByteArray("a\n10.0.0.1 theirs\n");
    // A block naming another root is never touched; the new block goes after it.
    QTest::newRow("another root's block stays") << "a\n" + theirs << true << "a\n" + theirs + block;
    // Ours is removed from between two of theirs, and both of theirs remain.
    QTest::newRow("ours replaced beside another's") << theirs + block + theirs << false << theirs + theirs;
}

// Each row is written twice, so a second call must find the block it wrote and replace it rather
// than add another.
void DevdRulesTest::hostsBlock() {
    QFETCH(QByteArray, hosts);
    QFETCH(bool, withEntries);
    QFETCH(QByteArray, expected);
    const QList<DNSEntry> entries = withEntries ? QList<DNSEntry>{{QStringLiteral("127.0.0.1"), QStringLiteral("site.test")}}
                                                : QList<DNSEntry>{};
    QCOMPARE(SystemHosts::withBlock(hosts, entries), expected);
    // Written twice, the same: the block replaces itself.
    QCOMPARE(SystemHosts::withBlock(SystemHosts::withBlock(hosts, entries), entries), expected);
}

// portsFrom(overrides, daemon port, why) merges overrides into the default stack ports and refuses
// clashes, out-of-range values, non-integers and ports that only the command line sets.
void DevdRulesTest::stackPorts() {
    QString why;
    const std::optional<PortConfig> defaults = portsFrom({}, 19400, &why);
    QVERIFY(defaults);
    // Clear of the distribution's own servers.
    for (const qint64 taken : {80, 443, 3306, 6379})
        QVERIFY(!portsAsJson(*defaults).toVariantMap().values().contains(QVariant(taken)));
    // One override changes only that port; the optional result is read directly since this input
    // is valid.
    QCOMPARE(portsFrom(QJsonObject{{"nginxHttp", 8181}}, 19400, &why)->nginxHttp, 8181);
    // 8080 for nginxHttp clashes with the apacheHttp default, and the reason names both keys.
    QVERIFY(!portsFrom(QJsonObject{{"nginxHttp", 8080}}, 19400, &why));
    QVERIFY2(why.contains("ports.nginxHttp and ports.apacheHttp both use port 8080"), qPrintable(why));
    QVERIFY(!portsFrom(QJsonObject{{"redis", 70000}}, 19400, &why));
    QVERIFY(!portsFrom(QJsonObject{{"redis", 80.5}}, 19400, &why));
    QVERIFY(!portsFrom(QJsonObject{{"daemonApi", 1234}}, 19400, &why));
    QVERIFY2(why.contains("--port"), qPrintable(why));
    // A stack port equal to the daemon's own port, 19400 here, is refused.
    QVERIFY(!portsFrom(QJsonObject{{"mariadb", 19400}}, 19400, &why));
}

// Supplies main() with a QCoreApplication, since no GUI is needed. The .moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(DevdRulesTest)
#include "DevdRulesTest.moc"
