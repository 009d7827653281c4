// The daemon's block of the system's hosts file, on any text the file may hold (it is the
// machine's, and another daemon keeps its own block in it): writing the block twice is writing it
// once; taking it out leaves what was there without it; the entries read back from the file; and
// whatever is not this daemon's block, another daemon's block included, stays byte for byte.

#include "HostsFile.h"
#include "Property.h"
#include "SystemHosts.h"

namespace brevant::fuzz {

namespace {

const QString kRoot = QStringLiteral("/opt/brevant");
const QString kOther = QStringLiteral("/tmp/other");

// The text with this root's block taken out, by the marker lines alone.
QByteArray without(const QByteArray& text) {
    return devd::SystemHosts::withBlock(text, {}, kRoot);
}

} // namespace

void checkHostsBlock(QByteArrayView input) {
    const QByteArray hosts = input.toByteArray();
    const QList<DNSEntry> entries{{QStringLiteral("127.0.0.1"), QStringLiteral("site.test")}, {QStringLiteral("::1"), QStringLiteral("api.test")}};
    const QByteArray written = devd::SystemHosts::withBlock(hosts, entries, kRoot);
    FUZZ_REQUIRE(devd::SystemHosts::withBlock(written, entries, kRoot) == written);
    FUZZ_REQUIRE(without(written) == without(hosts));
    FUZZ_REQUIRE(without(without(hosts)) == without(hosts));

    const QList<DNSEntry> read = devd::HostsFile::parse(written);
    for (const DNSEntry& e : entries)
        FUZZ_REQUIRE(read.contains(e));

    // Another root's block beside ours is never touched, nor taken for ours.
    const QByteArray theirs = devd::SystemHosts::withBlock(QByteArray(), {{QStringLiteral("10.0.0.1"), QStringLiteral("theirs.test")}}, kOther);
    QByteArray base = without(hosts);
    if (!base.isEmpty() && !base.endsWith('\n'))
        base += '\n';
    const QByteArray both = devd::SystemHosts::withBlock(base + theirs, entries, kRoot);
    FUZZ_REQUIRE(both.contains(theirs));
    FUZZ_REQUIRE(without(both) == base + theirs);
}

} // namespace brevant::fuzz
