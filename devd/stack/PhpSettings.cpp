/*
 * Writes the stack's PHP settings: an msmtprc and a php.ini rendered from templates, and for each
 * of the fpm and cli SAPIs a scan folder of links to the distribution's ini files. Links to files
 * that load Xdebug are left out, so Xdebug loads only through the stack's own ini. That ini is
 * written when a library is given and removed otherwise. writeSettings drives all of this, while
 * scanFolder and iniFile give the paths that the launch and commandLine's shell wrapper pass to
 * PHP.
 */
#include "PhpSettings.h"

#include "ConfinedFiles.h"
#include "Template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace brevant::devd::php {

namespace {

// The stack's own Xdebug settings in a scan folder; after the distribution's opcache (10-), as
// Xdebug must load after it.
const QString kXdebugIni = QStringLiteral("20-brevant-xdebug.ini");

// Shell single quoting: each quote becomes '\'' so it's becomes 'it'\''s'.
QString shellQuotedPath(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QLatin1StringView("'\\''")) + u'\'';
}

// Whether the distribution's ini file `path` loads Xdebug (Debian's 20-xdebug.ini does).
bool loadsXdebug(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Matches a zend_extension line naming xdebug anywhere in its value, in any case; a line
    // commented out with a semicolon does not start with zend_extension and is passed over.
    static const QRegularExpression loader(QStringLiteral("^\\s*zend_extension\\s*=\\s*[\"']?[^\\n]*xdebug"),
                                           QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    // Only the first 64 KiB are searched.
    return loader.match(QString::fromUtf8(file.read(qint64{64} * 1024))).hasMatch();
}

// The scan folder `relative` (root's): a link to each ini file of the distribution's
// `distribution` folder but those that load Xdebug, and the stack's Xdebug settings when given.
std::optional<QString> linkPhpExtensions(const StackContext& c, const QString& distribution, const QString& relative,
                                      const QByteArray& xdebugIni) {
    QString why;
    if (!c.store.makeFolders(relative, &why))
        return why;
    const QString folder = c.store.root() + u'/' + relative;
    QHash<QString, QString> wanted;
    // wanted maps each kept file name to its absolute path in the distribution's folder.
    for (const QFileInfo& ini : QDir(distribution).entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        if (!loadsXdebug(ini.absoluteFilePath()))
            wanted.insert(ini.fileName(), ini.absoluteFilePath());
    }
    const std::optional<QStringList> present = confined::entries(c.store.root(), relative, &why);
    if (!present)
        return why;
    // Any entry that is not a link to its wanted target is removed, apart from the stack's Xdebug
    // ini; a file the distribution dropped, or one that now loads Xdebug, loses its link here.
    for (const QString& entry : *present) {
        if (entry != kXdebugIni && QFile::symLinkTarget(folder + u'/' + entry) != wanted.value(entry) &&
            !confined::removeFile(c.store.root(), relative + u'/' + entry, &why))
            return why;
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const QString link = folder + u'/' + it.key();
        // Only missing links are made: a wrong one was removed above, so the name is free.
        if (QFile::symLinkTarget(link) != it.value() && !QFile::link(it.value(), link))
            return QStringLiteral("cannot link %1 to %2").arg(link, it.value());
    }
    const QString own = relative + u'/' + kXdebugIni;
    // No Xdebug settings: the stack's file is removed, which turns Xdebug off for this SAPI.
    if (xdebugIni.isEmpty())
        return confined::removeFile(c.store.root(), own, &why) ? std::nullopt : std::optional<QString>(why);
    if (!confined::writeFile(c.store.root(), own, xdebugIni, 0644, std::nullopt, &why))
        return why;
    return std::nullopt;
}

std::optional<QString> renderPhpFile(const StackContext& c, const QString& templateName, const QString& relative,
                              const QHash<QString, QString>& values) {
    QString why;
    const QByteArray text = renderTemplate(templateName, values, &why);
    if (!why.isEmpty() || !confined::writeFile(c.store.root(), relative, text, 0644, std::nullopt, &why))
        return why;
    return std::nullopt;
}

} // namespace

// For sapi fpm this is php/fpm.d under the stack's conf folder.
QString scanFolder(const StackContext& context, const QString& sapi) {
    return context.confFile(QStringLiteral("php/") + sapi + QStringLiteral(".d"));
}

QString iniFile(const StackContext& context) {
    return context.confFile(QStringLiteral("php/php.ini"));
}

std::optional<QString> writeSettings(const StackContext& c, const QString& version, const std::optional<QString>& xdebugLibrary) {
    QString why;
    if (!c.store.makeFolders(QStringLiteral("conf/php"), &why))
        return why;
    // MailWatch looks for this account name in msmtp's failure lines.
    const QString account = QLatin1StringView(kMailAccount);
    const QString msmtprc = c.confFile(QStringLiteral("php/msmtprc"));
    // -a: this account whatever the sender (-f) a script passes; -t: the recipients from the headers.
    const QString sendmail = QStringLiteral("%1 -C %2 -a %3 -t -i").arg(kMsmtp, msmtprc, account);
    // Rendered to the same path that is passed to msmtp with -C above.
    if (auto failed = renderPhpFile(c, QStringLiteral("msmtprc"), QStringLiteral("conf/php/msmtprc"),
                             {{QStringLiteral("account"), account}, {QStringLiteral("port"), QString::number(c.ports.mailhogSmtp)}}))
        return failed;
    if (auto failed = renderPhpFile(c, QStringLiteral("php.ini"), QStringLiteral("conf/php/php.ini"),
                             {{QStringLiteral("data"), c.dataOf(QStringLiteral("php-fpm"))},
                              {QStringLiteral("conf"), c.store.conf()},
                              {QStringLiteral("sendmail"), sendmail}}))
        return failed;
    QByteArray xdebugIni;
    if (xdebugLibrary) {
        xdebugIni = renderTemplate(QStringLiteral("php-xdebug.ini"),
                                   {{QStringLiteral("library"), *xdebugLibrary},
                                    {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("port"), QStringLiteral("9003")}},
                                   &why);
        if (!why.isEmpty())
            return why;
    }
    // Both SAPIs get the same Xdebug settings, so command-line and web PHP agree.
    for (const char* sapi : {"fpm", "cli"}) {
        // For version 8.2 and fpm, /etc/php/8.2/fpm/conf.d is linked into conf/php/fpm.d.
        const QString distribution = QStringLiteral("/etc/php/%1/%2/conf.d").arg(version, QLatin1StringView(sapi));
        const QString folder = QStringLiteral("conf/php/%1.d").arg(QLatin1StringView(sapi));
        if (auto failed = linkPhpExtensions(c, distribution, folder, xdebugIni))
            return failed;
    }
    return std::nullopt;
}

// exec replaces the shell with PHP, and "$@" passes the caller's arguments through unchanged.
QByteArray commandLine(const StackContext& context, const QString& program) {
    // The distribution's command line has no memory limit; neither has this one.
    return QStringLiteral("#!/bin/sh\n# Written by brevant-devd: the stack's PHP, with the stack's php.ini and extensions "
                          "(mail() goes to the mail catcher, Xdebug as switched).\n"
                          "PHP_INI_SCAN_DIR=%1 exec %2 -c %3 -d memory_limit=-1 \"$@\"\n")
        .arg(shellQuotedPath(scanFolder(context, QStringLiteral("cli"))), shellQuotedPath(program), shellQuotedPath(iniFile(context)))
        .toUtf8();
}

} // namespace brevant::devd::php
