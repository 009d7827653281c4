#include "ConfinedFiles.h"
#include "PhpInstalls.h"
#include "PhpMyAdmin.h"
#include "PhpSettings.h"
#include "PortProbe.h"
#include "ServiceRecipe.h"
#include "Xdebug.h"

#include <QFile>
#include <QFileInfo>

namespace brevant::devd {

namespace {

class PhpFpmRecipe : public ServiceRecipe {
public:
    QString name() const override { return QStringLiteral("php-fpm"); }
    QString title() const override { return QStringLiteral("PHP-FPM"); }
    QList<Requirement> requirements(const StackContext&) const override {
        return {{program(), QStringLiteral("the Debian package php-fpm"), QStringLiteral("sudo apt install php-fpm php-mysql")}};
    }
    // Its pools listen on Unix sockets only, which the owner alone (and so the web servers) may
    // reach: a TCP port would run any local user's request as the owner.
    std::optional<quint16> port(const StackContext&) const override { return std::nullopt; }
    // A graceful stop: requests under way are finished first.
    int stopSignal() const override { return SIGQUIT; }
    QStringList pidFiles() const override { return {QStringLiteral("php-fpm.pid")}; }

    QCoro::Task<std::optional<QString>> prepare(const StackContext& c) override {
        QString why;
        if (!c.store.makeFolders(QStringLiteral("conf/php"), &why))
            co_return why;
        if (auto failed = makeDataFolders(c, {QStringLiteral("sessions"), QStringLiteral("uploads"), QStringLiteral("tmp")}))
            co_return failed;
        // A socket left by a killed instance would pass for a ready one. The owner's folder: the
        // name is removed as it stands, never followed.
        if (!confined::removeFile(c.store.root(), StackContext::dataRelative(name()) + QStringLiteral("/php-fpm.sock"), &why))
            co_return why;
        if (auto failed = phpmyadmin::prepare(c))
            co_return failed;
        if (auto failed = writeConfig(c, QStringLiteral("php-fpm.conf"), QStringLiteral("php/php-fpm.conf"), {}))
            co_return failed;
        std::optional<QString> xdebugLibrary;
        if (xdebug::wanted(c.store))
            xdebugLibrary = co_await xdebug::library(c, defaultPhpVersion());
        co_return php::writeSettings(c, defaultPhpVersion(), xdebugLibrary);
    }
    Launch launch(const StackContext& c) const override {
        return {program(),
                {QStringLiteral("--nodaemonize"), QStringLiteral("--fpm-config"), c.confFile(QStringLiteral("php/php-fpm.conf")),
                 QStringLiteral("-c"), php::iniFile(c)},
                // Its extensions from the stack's scan folder, not the distribution's conf.d.
                {QStringLiteral("PHP_INI_SCAN_DIR=") + php::scanFolder(c, QStringLiteral("fpm"))}};
    }
    // Its slow log is opened at every entry; its own log is its output.
    QStringList programLogs(const StackContext&) const override {
        return {StackContext::logRelative(QStringLiteral("php-fpm-slow.log"))};
    }
    // Seen listening, so no probe wakes a worker.
    QCoro::Task<bool> ready(const StackContext& c) override { co_return ports::unixSocketListening(c.fpmSocket()); }

private:
    static QString program() { return QStringLiteral("/usr/sbin/php-fpm") + defaultPhpVersion(); }
};

} // namespace

std::unique_ptr<ServiceRecipe> makePhpFpmRecipe() {
    return std::make_unique<PhpFpmRecipe>();
}

} // namespace brevant::devd
