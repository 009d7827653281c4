/*
 * Sets up the distribution's phpMyAdmin for the stack without writing into its folder. prepare
 * mirrors its files as links in a tree under conf and replaces only vendor_config.php, with a copy
 * whose two paths point at the stack's settings and temporary folder. It also writes a prepend
 * script defining ROOT_PATH as that tree, keeps a cookie secret across starts, and renders the
 * settings and the PHP-FPM pool from templates sharing one set of values. prepareApache renders
 * the matching alias. When phpMyAdmin is not installed, each of the two removes its own file
 * instead.
 */
#include "PhpMyAdmin.h"

#include "ConfinedFiles.h"
#include "Names.h"
#include "Template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace brevant::devd::phpmyadmin {

namespace {

const QString kHome = QStringLiteral("/usr/share/phpmyadmin");
// Its temporary files: the owner's, since phpMyAdmin runs as the owner.
const QString kData = QStringLiteral("data/phpmyadmin");
// The tree of links and the settings: root's, read by the owner, changed by no one else.
const QString kConf = QStringLiteral("conf/phpmyadmin");
const QString kSecret = QStringLiteral("state/phpmyadmin-secret");

QString data(const StackContext& c) {
    return c.store.root() + u'/' + kData;
}

QString conf(const StackContext& c) {
    return c.store.root() + u'/' + kConf;
}

// Links every entry of `from` into `to` (a folder of root's), but `except`.
std::optional<QString> linkEntries(const QString& from, const QString& to, const QString& except) {
    // Hidden and system entries count too; only the one name in except is left out, so a real
    // folder or file can stand there.
    for (const QString& entry : QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry == except)
            continue;
        const QString target = from + u'/' + entry;
        const QString link = to + u'/' + entry;
        // A link already pointing at its target is kept, so a repeat run changes nothing.
        if (QFile::symLinkTarget(link) == target)
            continue;
        // Whatever stands at the name goes first, since linking onto an existing name fails.
        QFile::remove(link);
        if (!QFile::link(target, link))
            return QStringLiteral("cannot link %1 to %2").arg(link, target);
    }
    return std::nullopt;
}

} // namespace

bool installed() {
    return QFileInfo(kHome + QStringLiteral("/index.php")).isFile() &&
           QFileInfo(kHome + QStringLiteral("/libraries/vendor_config.php")).isFile();
}

// Lies in php-fpm's data folder; both the pool and the Apache alias are rendered with it.
QString socket(const StackContext& c) {
    return c.dataOf(QStringLiteral("php-fpm")) + QStringLiteral("/phpmyadmin.sock");
}

std::optional<QString> prepare(const StackContext& c) {
    const QString pool = QStringLiteral("conf/php/pools/phpmyadmin.conf");
    QString why;
    if (!c.store.makeFolders(QStringLiteral("conf/php/pools"), &why))
        return why;
    // Not installed: any pool file from an earlier run is removed and nothing else is done; a
    // failed removal is not reported.
    if (!installed()) {
        QFile::remove(c.store.root() + u'/' + pool);
        return std::nullopt;
    }
    // The temporary folder is the owner's, the tree root's.
    if (!c.store.makeOwnedFolders(kData + QStringLiteral("/tmp"), &why) || !c.store.makeFolders(kConf + QStringLiteral("/root/libraries"), &why))
        return why;
    const QString root = conf(c) + QStringLiteral("/root");
    // libraries is made a real folder above, so that one file inside it can differ.
    if (auto failed = linkEntries(kHome, root, QStringLiteral("libraries")))
        return failed;
    if (auto failed = linkEntries(kHome + QStringLiteral("/libraries"), root + QStringLiteral("/libraries"), QStringLiteral("vendor_config.php")))
        return failed;

    // The one file that differs: where the configuration and the cache are.
    QFile vendor(kHome + QStringLiteral("/libraries/vendor_config.php"));
    if (!vendor.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(vendor.fileName());
    QString text = QString::fromUtf8(vendor.readAll());
    // Only these exact quoted paths are replaced; the rest of the file stays as the distribution
    // wrote it.
    text.replace(QStringLiteral("'/etc/phpmyadmin/config.inc.php'"), u'\'' + c.confFile(QStringLiteral("phpmyadmin/config.inc.php")) + u'\'');
    text.replace(QStringLiteral("'/var/lib/phpmyadmin/tmp/'"), u'\'' + data(c) + QStringLiteral("/tmp/'"));
    if (!c.store.writeFile(kConf + QStringLiteral("/root/libraries/vendor_config.php"), text.toUtf8(), false, &why))
        return why;
    const QByteArray prepend =
        QStringLiteral("<?php\n// Written by brevant-devd: phpMyAdmin finds the stack's settings through this tree.\n"
                       "if (!defined('ROOT_PATH')) {\n    define('ROOT_PATH', '%1/');\n}\n")
            .arg(root)
            .toUtf8();
    if (!c.store.writeFile(kConf + QStringLiteral("/prepend.php"), prepend, false, &why))
        return why;

    // The cookie secret stays the same from one start to the next, so logins survive a restart.
    // Root's own file: the owner sees it only in the settings written from it.
    QString unread; // a missing or unreadable secret is simply made afresh
    // A missing or unreadable file yields an empty string, which fails the length check below.
    QString secret = QString::fromLatin1(
        confined::readFile(c.store.root(), kSecret, confined::ReadRules{::geteuid(), 64}, &unread).value_or(QByteArray())).trimmed();
    // Only a 32-character secret is reused; any other, empty included, is replaced and stored.
    if (secret.size() != 32) {
        secret = randomHex(16);
        if (!c.store.writeFile(kSecret, secret.toLatin1(), true, &why))
            return why;
    }
    const QHash<QString, QString> values{{QStringLiteral("secret"), secret},
                                         {QStringLiteral("port"), QString::number(c.ports.mariadb)},
                                         {QStringLiteral("pmaData"), data(c)},
                                         {QStringLiteral("pmaConf"), conf(c)},
                                         {QStringLiteral("pmaSocket"), socket(c)}};
    const QByteArray config = renderTemplate(QStringLiteral("phpmyadmin-config.php"), values, &why);
    // renderTemplate reports failure through why, so why is checked before writing; the settings
    // hold the secret and are written 0600 for the owner.
    if (!why.isEmpty() || !c.store.writeOwnedFile(QStringLiteral("conf/phpmyadmin/config.inc.php"), config, 0600, &why))
        return why;
    const QByteArray poolText = renderTemplate(QStringLiteral("php-fpm-phpmyadmin.conf"), values, &why);
    // The pool file is written 0644 with no owner given.
    if (!why.isEmpty() || !confined::writeFile(c.store.root(), pool, poolText, 0644, std::nullopt, &why))
        return why;
    return std::nullopt;
}

std::optional<QString> prepareApache(const StackContext& c) {
    const QString file = QStringLiteral("conf/apache/phpmyadmin.conf");
    // Mirrors prepare: with phpMyAdmin gone, its alias file is removed.
    if (!installed()) {
        QFile::remove(c.store.root() + u'/' + file);
        return std::nullopt;
    }
    QString why;
    const QByteArray text = renderTemplate(QStringLiteral("apache-phpmyadmin.conf"), {{QStringLiteral("pmaSocket"), socket(c)}}, &why);
    if (!why.isEmpty() || !confined::writeFile(c.store.root(), file, text, 0644, std::nullopt, &why))
        return why;
    return std::nullopt;
}

} // namespace brevant::devd::phpmyadmin
