// The records' codec: what it decodes, it encodes back to a text that decodes to an equal record
// and encodes to the same bytes; what it refuses, it refuses with a reason. Every record is tried,
// alone and inside the reply envelope.

#include "JsonCodec.h"
#include "Models.h"
#include "Property.h"

#include <QRegularExpression>

#include <charconv>
#include <concepts>

namespace brevant::fuzz {

namespace {

template <class T> void roundTrip(const QByteArray& text) {
    QString why;
    const std::optional<T> value = json::decode<T>(text, &why);
    if (!value) {
        FUZZ_REQUIRE(!why.isEmpty());
        return;
    }
    // JSON has no non-finite numbers, so whatever was read can be written.
    const std::optional<QByteArray> encoded = json::encode(*value);
    FUZZ_REQUIRE(encoded.has_value());
    const std::optional<T> again = json::decode<T>(*encoded, &why);
    FUZZ_REQUIRE(again.has_value());
    if constexpr (std::equality_comparable<T>)
        FUZZ_REQUIRE(*again == *value);
    FUZZ_REQUIRE(json::encode(*again) == encoded);
}

template <class... T> struct Records {
    static constexpr std::size_t count = sizeof...(T);
    static void check(std::size_t which, const QByteArray& text) {
        std::size_t i = 0;
        ((i++ == which ? roundTrip<T>(text) : void()), ...);
    }
};

using Every =
    Records<APIError, ServiceStatus, ActivityEntry, StatusData, OSInfo, CPUInfo, ByteUsage, SystemInfo,
            PortConfig, PathConfig, AppConfig, Project, CreateProjectRequest, ProjectListData, DeleteResult,
            LogData, ServiceStartResult, ServiceStopResult, CredentialsData, DBConnection,
            DatabaseConnectionData, BrevantConfig, GitCloneRequest, GitCloneResult, CMSInstallRequest,
            CMSInstallResult, DNSEntry, DNSData, DNSAddRequest, ProActionResult, BackupEntry, BackupsData,
            BackupResult, BackupRestoreRequest, EmptyRequest>;
using Envelopes = Records<APIResponse<StatusData>, APIResponse<SystemInfo>, APIResponse<AppConfig>,
                          APIResponse<ProjectListData>, APIResponse<Project>, APIResponse<LogData>,
                          APIResponse<DatabaseConnectionData>, APIResponse<DNSData>, APIResponse<BackupsData>,
                          APIResponse<GitCloneResult>, APIResponse<EmptyRequest>>;

// Whether the digits before the point, or the exponent alone, go past a double's range
// ("0e400", 400 digits then "e-100"): RapidJSON refuses such a text before it is read, and no
// JSON writer makes one.
bool beyondRangeAsWritten(const QRegularExpressionMatch& parts) {
    QString exponent = parts.captured(3);
    if (exponent.startsWith(u'+'))
        exponent.remove(0, 1);
    const bool exponentBeyond =
        !exponent.isEmpty() && !exponent.startsWith(u'-') && (exponent.size() > 4 || exponent.toInt() > 308);
    return exponentBeyond || parts.captured(1).size() > 300;
}

// A JSON number is read as the standard library reads it (correctly rounded): none is read as
// some other number, however it is written.
void numberReadsExactly(const QByteArray& number) {
    static const QRegularExpression grammar(
        QStringLiteral("\\A-?(0|[1-9][0-9]*)(\\.[0-9]+)?(?:[eE]([+-]?[0-9]+))?\\z"));
    const QRegularExpressionMatch parts = grammar.match(QString::fromLatin1(number));
    if (!parts.hasMatch())
        return;
    double expected = 0;
    const auto [end, error] =
        std::from_chars(number.constData(), number.constData() + number.size(), expected);
    const std::optional<ServiceStatus> read =
        json::decode<ServiceStatus>("{\"name\":\"n\",\"status\":\"s\",\"cpu\":" + number + '}');
    if (error == std::errc())
        FUZZ_REQUIRE(read ? read->cpu == expected : beyondRangeAsWritten(parts));
    else if (read) // out of range: only a number too small to tell from zero may be read, as zero
        FUZZ_REQUIRE(read->cpu == 0.0);
}

} // namespace

// The first byte chooses the record (a record alone, then each envelope) or a number alone; the
// rest is the text.
void checkJsonCodec(QByteArrayView input) {
    if (input.isEmpty())
        return;
    const std::size_t which = static_cast<unsigned char>(input[0]) % (Every::count + Envelopes::count + 1);
    const QByteArray text = input.sliced(1).toByteArray();
    if (which < Every::count)
        Every::check(which, text);
    else if (which < Every::count + Envelopes::count)
        Envelopes::check(which - Every::count, text);
    else
        numberReadsExactly(text);
}

} // namespace brevant::fuzz
