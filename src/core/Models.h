/*
 * Declares the JSON records passed between the client and the daemon. Each is a plain struct whose
 * static constexpr fields() returns a tuple of field(key, member pointer) entries, one per member,
 * built with field from JsonFields.h. APIResponse<T> wraps one record as its optional data, beside
 * an APIError. Records nest: SystemInfo holds OSInfo, CPUInfo and two ByteUsage, and AppConfig
 * holds PortConfig and PathConfig. Each record except APIResponse defaults operator==, which
 * compares members in declaration order, so fields() plays no part in equality. Keys match member
 * names except Project's createdAt and updatedAt, which map to snake_case keys.
 */
#pragma once

// The JSON records exchanged with the daemon. Each lists its members once, with its JSON key;
// std::optional marks an optional member.

#include "JsonFields.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevant {

using json::field;

// Both members are optional, and RequestError::envelope takes the same std::optional<QString> as
// message, falling back to "Unknown error" when it is empty.
struct APIError {
    std::optional<QString> code;
    std::optional<QString> message;
    static constexpr auto fields() {
        return std::make_tuple(field("code", &APIError::code), field("message", &APIError::message));
    }
    // Two errors are equal only when each optional matches, so two errors with both members absent
    // compare equal.
    bool operator==(const APIError&) const = default;
};

// The envelope of every daemon reply.
template <class T> struct APIResponse {
    // Unlike the records, the envelope declares no operator==, so two responses cannot be compared
    // with ==.
    bool success = false;
    // T is the record a reply carries, for instance APIResponse<ProjectListData> for a project
    // list.
    std::optional<T> data;
    std::optional<APIError> error;
    static constexpr auto fields() {
        // Inside the template, &APIResponse::success names the member of the current
        // instantiation, so one fields() serves every T.
        return std::make_tuple(field("success", &APIResponse::success), field("data", &APIResponse::data),
                               field("error", &APIResponse::error));
    }
};

// Only name and status are required; the other members are optional.
struct ServiceStatus {
    QString name;
    QString status;
    // pid, port and uptime are optional integers, so a stopped service can leave them out without
    // a placeholder value.
    std::optional<qint64> pid;
    std::optional<qint64> port;
    std::optional<qint64> uptime;
    // cpu is the only floating-point figure here; memory is a whole number.
    std::optional<double> cpu;
    std::optional<qint64> memory;
    std::optional<QString> error;
    static constexpr auto fields() {
        return std::make_tuple(field("name", &ServiceStatus::name), field("status", &ServiceStatus::status),
                               field("pid", &ServiceStatus::pid), field("port", &ServiceStatus::port),
                               field("uptime", &ServiceStatus::uptime), field("cpu", &ServiceStatus::cpu),
                               field("memory", &ServiceStatus::memory),
                               field("error", &ServiceStatus::error));
    }
    bool operator==(const ServiceStatus&) const = default;

    // The identity is the name itself, returned by reference, so two statuses with equal names
    // count as the same service whatever their other members hold.
    const QString& id() const { return name; }
    // The comparison is exact and case-sensitive: "Running" or "running " both count as not
    // running.
    bool isRunning() const { return status == QLatin1StringView("running"); }
    QString displayName() const;
    QString iconName() const;
};

// created_at is kept as text; nothing here parses it as a time.
struct ActivityEntry {
    qint64 id = 0;
    QString action;
    std::optional<QString> service;
    std::optional<QString> details;
    QString created_at;
    static constexpr auto fields() {
        return std::make_tuple(field("id", &ActivityEntry::id), field("action", &ActivityEntry::action),
                               field("service", &ActivityEntry::service),
                               field("details", &ActivityEntry::details),
                               field("created_at", &ActivityEntry::created_at));
    }
    bool operator==(const ActivityEntry&) const = default;
};

struct StatusData {
    QList<ServiceStatus> services;
    // Absent and empty are distinct values, so a status with no activity key is not equal to one
    // with an empty activity list.
    std::optional<QList<ActivityEntry>> activity;
    static constexpr auto fields() {
        return std::make_tuple(field("services", &StatusData::services),
                               field("activity", &StatusData::activity));
    }
    bool operator==(const StatusData&) const = default;
};

struct OSInfo {
    QString platform;
    QString release;
    QString arch;
    QString hostname;
    static constexpr auto fields() {
        return std::make_tuple(field("platform", &OSInfo::platform), field("release", &OSInfo::release),
                               field("arch", &OSInfo::arch), field("hostname", &OSInfo::hostname));
    }
    bool operator==(const OSInfo&) const = default;
};

struct CPUInfo {
    QString model;
    qint64 cores = 0;
    // No length is enforced, so the list may hold any number of load figures, including none.
    QList<double> loadAverage;
    static constexpr auto fields() {
        return std::make_tuple(field("model", &CPUInfo::model), field("cores", &CPUInfo::cores),
                               field("loadAverage", &CPUInfo::loadAverage));
    }
    bool operator==(const CPUInfo&) const = default;
};

// Main memory and the main disk report the same four figures.
struct ByteUsage {
    // MemoryInfo and DiskInfo are the same type, so anything overloaded or specialised on one also
    // applies to the other.
    qint64 total = 0;
    qint64 free = 0;
    qint64 used = 0;
    // percentUsed is stored as a whole number, unlike CPUInfo's double figures.
    qint64 percentUsed = 0;
    static constexpr auto fields() {
        return std::make_tuple(field("total", &ByteUsage::total), field("free", &ByteUsage::free),
                               field("used", &ByteUsage::used),
                               field("percentUsed", &ByteUsage::percentUsed));
    }
    bool operator==(const ByteUsage&) const = default;
};
using MemoryInfo = ByteUsage;
using DiskInfo = ByteUsage;

// uptime here belongs to the host, separate from the per-service uptime in ServiceStatus.
struct SystemInfo {
    OSInfo os;
    CPUInfo cpu;
    MemoryInfo memory;
    DiskInfo disk;
    qint64 uptime = 0;
    QString nodeVersion;
    static constexpr auto fields() {
        return std::make_tuple(field("os", &SystemInfo::os), field("cpu", &SystemInfo::cpu),
                               field("memory", &SystemInfo::memory), field("disk", &SystemInfo::disk),
                               field("uptime", &SystemInfo::uptime),
                               field("nodeVersion", &SystemInfo::nodeVersion));
    }
    bool operator==(const SystemInfo&) const = default;
};

struct PortConfig {
    // Ports default to 0. projectSiteUrl rejects any port at or below 0 or above 65535, so an
    // apacheHttp or nginxHttp left at 0 gives no site URL.
    qint64 apacheHttp = 0;
    qint64 apacheHttps = 0;
    qint64 nginxHttp = 0;
    qint64 nginxHttps = 0;
    qint64 mariadb = 0;
    qint64 phpFpm = 0;
    qint64 pm2Web = 0;
    qint64 mailhogSmtp = 0;
    qint64 mailhogWeb = 0;
    qint64 daemonApi = 0;
    // redis is the only optional port; every other port is required.
    std::optional<qint64> redis;
    static constexpr auto fields() {
        return std::make_tuple(
            field("apacheHttp", &PortConfig::apacheHttp), field("apacheHttps", &PortConfig::apacheHttps),
            field("nginxHttp", &PortConfig::nginxHttp), field("nginxHttps", &PortConfig::nginxHttps),
            field("mariadb", &PortConfig::mariadb), field("phpFpm", &PortConfig::phpFpm),
            field("pm2Web", &PortConfig::pm2Web), field("mailhogSmtp", &PortConfig::mailhogSmtp),
            field("mailhogWeb", &PortConfig::mailhogWeb), field("daemonApi", &PortConfig::daemonApi),
            field("redis", &PortConfig::redis));
    }
    bool operator==(const PortConfig&) const = default;
};

// The paths are plain strings, and nothing here checks that they are absolute or that they exist.
struct PathConfig {
    QString wwwRoot;
    QString dataDir;
    QString logsDir;
    QString confDir;
    QString binDir;
    static constexpr auto fields() {
        return std::make_tuple(field("wwwRoot", &PathConfig::wwwRoot), field("dataDir", &PathConfig::dataDir),
                               field("logsDir", &PathConfig::logsDir), field("confDir", &PathConfig::confDir),
                               field("binDir", &PathConfig::binDir));
    }
    bool operator==(const PathConfig&) const = default;
};

// projectSiteUrl takes this record as std::optional<AppConfig> and returns no URL while it is
// absent.
struct AppConfig {
    QString version;
    QString defaultWebServer;
    QString defaultPhpVersion;
    PortConfig ports;
    PathConfig paths;
    bool autoStart = false;
    QString bindAddress;
    static constexpr auto fields() {
        return std::make_tuple(
            field("version", &AppConfig::version), field("defaultWebServer", &AppConfig::defaultWebServer),
            field("defaultPhpVersion", &AppConfig::defaultPhpVersion), field("ports", &AppConfig::ports),
            field("paths", &AppConfig::paths), field("autoStart", &AppConfig::autoStart),
            field("bindAddress", &AppConfig::bindAddress));
    }
    bool operator==(const AppConfig&) const = default;
};

// createdAt and updatedAt map to the keys created_at and updated_at, so renaming these members
// does not change the JSON.
struct Project {
    QString id;
    QString name;
    // projectSiteUrl passes domain as the URL host in strict mode, so a domain containing a slash,
    // blank or colon gives no URL.
    QString domain;
    // projectFolderUrl turns this into a file URL only when it is an absolute path.
    QString documentRoot;
    // projectSiteUrl lowercases this before comparing it with "nginx" or "apache", so "Nginx"
    // still selects the nginx port.
    QString webServer;
    QString phpVersion;
    bool sslEnabled = false;
    std::optional<QString> databaseName;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    static constexpr auto fields() {
        return std::make_tuple(
            field("id", &Project::id), field("name", &Project::name), field("domain", &Project::domain),
            field("documentRoot", &Project::documentRoot), field("webServer", &Project::webServer),
            field("phpVersion", &Project::phpVersion), field("sslEnabled", &Project::sslEnabled),
            field("databaseName", &Project::databaseName), field("created_at", &Project::createdAt),
            field("updated_at", &Project::updatedAt));
    }
    bool operator==(const Project&) const = default;
};

// createDatabase has no counterpart in Project, which reports the outcome as the optional
// databaseName.
struct CreateProjectRequest {
    QString name;
    QString domain;
    QString webServer;
    QString phpVersion;
    bool sslEnabled = false;
    bool createDatabase = false;
    static constexpr auto fields() {
        return std::make_tuple(field("name", &CreateProjectRequest::name),
                               field("domain", &CreateProjectRequest::domain),
                               field("webServer", &CreateProjectRequest::webServer),
                               field("phpVersion", &CreateProjectRequest::phpVersion),
                               field("sslEnabled", &CreateProjectRequest::sslEnabled),
                               field("createDatabase", &CreateProjectRequest::createDatabase));
    }
    bool operator==(const CreateProjectRequest&) const = default;
};

struct ProjectListData {
    QList<Project> projects;
    // count is a separate member, and nothing here ties it to projects.size().
    qint64 count = 0;
    static constexpr auto fields() {
        return std::make_tuple(field("projects", &ProjectListData::projects),
                               field("count", &ProjectListData::count));
    }
    bool operator==(const ProjectListData&) const = default;
};

struct DeleteResult {
    bool deleted = false;
    // id is optional, so a deletion can be reported without naming the project.
    std::optional<QString> id;
    static constexpr auto fields() {
        return std::make_tuple(field("deleted", &DeleteResult::deleted), field("id", &DeleteResult::id));
    }
    bool operator==(const DeleteResult&) const = default;
};

struct LogData {
    QString service;
    QString logPath;
    QString content;
    static constexpr auto fields() {
        return std::make_tuple(field("service", &LogData::service), field("logPath", &LogData::logPath),
                               field("content", &LogData::content));
    }
    bool operator==(const LogData&) const = default;
};

// The start result carries an optional pid and port, while the stop result below carries a
// required status string instead.
struct ServiceStartResult {
    QString service;
    std::optional<qint64> pid;
    std::optional<qint64> port;
    static constexpr auto fields() {
        return std::make_tuple(field("service", &ServiceStartResult::service),
                               field("pid", &ServiceStartResult::pid),
                               field("port", &ServiceStartResult::port));
    }
    bool operator==(const ServiceStartResult&) const = default;
};

struct ServiceStopResult {
    QString service;
    QString status;
    static constexpr auto fields() {
        return std::make_tuple(field("service", &ServiceStopResult::service),
                               field("status", &ServiceStopResult::status));
    }
    bool operator==(const ServiceStopResult&) const = default;
};

// Both members are compared as plain strings by the defaulted operator==.
struct CredentialsData {
    QString authToken;
    QString mariadbRootPassword;
    static constexpr auto fields() {
        return std::make_tuple(field("authToken", &CredentialsData::authToken),
                               field("mariadbRootPassword", &CredentialsData::mariadbRootPassword));
    }
    bool operator==(const CredentialsData&) const = default;
};

struct DBConnection {
    QString host;
    // The port is a 64-bit integer, and nothing here limits it to the TCP port range.
    qint64 port = 0;
    QString user;
    static constexpr auto fields() {
        return std::make_tuple(field("host", &DBConnection::host), field("port", &DBConnection::port),
                               field("user", &DBConnection::user));
    }
    bool operator==(const DBConnection&) const = default;
};

struct DatabaseConnectionData {
    DBConnection connection;
    static constexpr auto fields() {
        return std::make_tuple(field("connection", &DatabaseConnectionData::connection));
    }
    bool operator==(const DatabaseConnectionData&) const = default;
};

// The daemon's configuration file as the client reads it: only the token.
struct BrevantConfig {
    QString authToken;
    static constexpr auto fields() { return std::make_tuple(field("authToken", &BrevantConfig::authToken)); }
    bool operator==(const BrevantConfig&) const = default;
};

// Developer tools.

struct GitCloneRequest {
    // Only url is required; name is optional.
    QString url;
    std::optional<QString> name;
    static constexpr auto fields() {
        return std::make_tuple(field("url", &GitCloneRequest::url), field("name", &GitCloneRequest::name));
    }
    bool operator==(const GitCloneRequest&) const = default;
};

struct GitCloneResult {
    QString projectName;
    QString path;
    QString message;
    static constexpr auto fields() {
        return std::make_tuple(field("projectName", &GitCloneResult::projectName),
                               field("path", &GitCloneResult::path),
                               field("message", &GitCloneResult::message));
    }
    bool operator==(const GitCloneResult&) const = default;
};

struct CMSInstallRequest {
    // cms is free text, and nothing here restricts it to a known set of systems.
    QString cms;
    QString name;
    static constexpr auto fields() {
        return std::make_tuple(field("cms", &CMSInstallRequest::cms),
                               field("name", &CMSInstallRequest::name));
    }
    bool operator==(const CMSInstallRequest&) const = default;
};

struct CMSInstallResult {
    QString cms;
    QString name;
    QString path;
    QString message;
    static constexpr auto fields() {
        return std::make_tuple(field("cms", &CMSInstallResult::cms), field("name", &CMSInstallResult::name),
                               field("path", &CMSInstallResult::path),
                               field("message", &CMSInstallResult::message));
    }
    bool operator==(const CMSInstallResult&) const = default;
};

// DNSEntry and DNSAddRequest have the same two keys but are distinct types, so one cannot be
// passed where the other is expected.
struct DNSEntry {
    QString ip;
    QString hostname;
    static constexpr auto fields() {
        return std::make_tuple(field("ip", &DNSEntry::ip), field("hostname", &DNSEntry::hostname));
    }
    bool operator==(const DNSEntry&) const = default;
};

struct DNSData {
    QList<DNSEntry> entries;
    static constexpr auto fields() { return std::make_tuple(field("entries", &DNSData::entries)); }
    bool operator==(const DNSData&) const = default;
};

struct DNSAddRequest {
    QString ip;
    QString hostname;
    static constexpr auto fields() {
        return std::make_tuple(field("ip", &DNSAddRequest::ip), field("hostname", &DNSAddRequest::hostname));
    }
    bool operator==(const DNSAddRequest&) const = default;
};

struct ProActionResult {
    QString message;
    static constexpr auto fields() { return std::make_tuple(field("message", &ProActionResult::message)); }
    bool operator==(const ProActionResult&) const = default;
};

struct BackupEntry {
    QString name;
    // size is a 64-bit integer, while created is kept as unparsed text.
    qint64 size = 0;
    QString created;
    static constexpr auto fields() {
        return std::make_tuple(field("name", &BackupEntry::name), field("size", &BackupEntry::size),
                               field("created", &BackupEntry::created));
    }
    bool operator==(const BackupEntry&) const = default;
};

struct BackupsData {
    QList<BackupEntry> backups;
    static constexpr auto fields() { return std::make_tuple(field("backups", &BackupsData::backups)); }
    bool operator==(const BackupsData&) const = default;
};

struct BackupResult {
    QString message;
    static constexpr auto fields() { return std::make_tuple(field("message", &BackupResult::message)); }
    bool operator==(const BackupResult&) const = default;
};

struct BackupRestoreRequest {
    // filename is sent as given, with no check here against the names in BackupsData.
    QString filename;
    static constexpr auto fields() {
        return std::make_tuple(field("filename", &BackupRestoreRequest::filename));
    }
    bool operator==(const BackupRestoreRequest&) const = default;
};

// Xdebug for the stack's PHP: data of GET and POST /php/xdebug.
struct XdebugStatus {
    bool enabled = false;
    QString mode;       // xdebug.mode while it is loaded ("debug"), "off" while it is not
    QString clientHost; // where a debugging session connects to: the IDE
    // Like the other ports, clientPort is a 64-bit integer with no range check here.
    qint64 clientPort = 0;
    static constexpr auto fields() {
        return std::make_tuple(field("enabled", &XdebugStatus::enabled), field("mode", &XdebugStatus::mode),
                               field("clientHost", &XdebugStatus::clientHost), field("clientPort", &XdebugStatus::clientPort));
    }
    bool operator==(const XdebugStatus&) const = default;
};

// The body of POST /php/xdebug.
struct XdebugRequest {
    bool enabled = false;
    static constexpr auto fields() { return std::make_tuple(field("enabled", &XdebugRequest::enabled)); }
    bool operator==(const XdebugRequest&) const = default;
};

// The body of a request that carries an empty JSON object.
struct EmptyRequest {
    // With no members, the defaulted operator== makes any two EmptyRequest values equal.
    static constexpr auto fields() { return std::tuple<>(); }
    bool operator==(const EmptyRequest&) const = default;
};

} // namespace brevant
