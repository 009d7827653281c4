/*
 * Fills the stack's bin folders for the terminal: a php script written through php::commandLine,
 * links to node, npm and the MariaDB clients, and a pm2 wrapper script that points PM2 at the
 * stack's own home. A step that fails adds its message to the returned list and the other steps
 * still run. A program that is not installed is skipped without a message.
 */
#include "ToolLinks.h"

#include "ConfinedFiles.h"
#include "PhpSettings.h"

#include <QFile>
#include <QFileInfo>

namespace brevant::devd {

namespace {

// True when at ends up pointing to target. False with no message when target does not exist, and
// false with a message when the link cannot be made. An existing link to target is left untouched.
bool link(const QString& target, const QString& at, QStringList* problems) {
    if (!QFileInfo::exists(target))
        return false;
    if (QFile::symLinkTarget(at) == target)
        return true;
    QFile::remove(at);
    if (!QFile::link(target, at)) {
        problems->append(QStringLiteral("cannot link %1 to %2").arg(at, target));
        return false;
    }
    return true;
}

} // namespace

QStringList linkTools(const StackContext& context, const QString& phpVersion) {
    QStringList problems;
    const QString bin = context.store.bin();
    for (const char* folder : {"bin/php/bin", "bin/node/bin", "bin/mariadb/bin"}) {
        QString why;
        if (!context.store.makeFolders(QLatin1StringView(folder), &why))
            problems.append(why);
    }
    // php with the stack's settings, not the distribution's command-line ones: a script, where
    // the other tools are links.
    const QString phpTarget = QStringLiteral("/usr/bin/php") + phpVersion;
    // The versioned program, /usr/bin/php followed by phpVersion, is preferred; the plain
    // /usr/bin/php is the fallback.
    const QString php = QFileInfo::exists(phpTarget) ? phpTarget : QStringLiteral("/usr/bin/php");
    QString why;
    const QString phpRelative = QStringLiteral("bin/php/bin/php");
    if (QFileInfo::exists(php)) {
        // A link left at this path is removed before the script is written in its place.
        if (QFileInfo(bin + QStringLiteral("/php/bin/php")).isSymLink() && !confined::removeFile(context.store.root(), phpRelative, &why))
            problems.append(why);
        if (!confined::writeFile(context.store.root(), phpRelative, php::commandLine(context, php), 0755, std::nullopt, &why))
            problems.append(why);
    }
    link(QStringLiteral("/usr/bin/node"), bin + QStringLiteral("/node/bin/node"), &problems);
    link(QStringLiteral("/usr/bin/npm"), bin + QStringLiteral("/node/bin/npm"), &problems);
    for (const char* client : {"mysql", "mariadb", "mysqldump", "mariadb-dump"})
        link(QStringLiteral("/usr/bin/") + QLatin1StringView(client), bin + QStringLiteral("/mariadb/bin/") + QLatin1StringView(client), &problems);

    // pm2 talks to the stack's PM2 daemon, whose home is in the data folder.
    const QString quotedHome = context.dataOf(QStringLiteral("pm2")).replace(u'\'', QLatin1StringView("'\\''"));
    const QString quotedPm2 = QString(context.npmModules + QStringLiteral("/pm2/bin/pm2")).replace(u'\'', QLatin1StringView("'\\''"));
    const QByteArray wrapper = QStringLiteral("#!/bin/sh\n# Written by brevant-devd: the command line of the stack's PM2.\n"
                                              "PM2_HOME='%1' exec /usr/bin/node '%2' \"$@\"\n")
                                   .arg(quotedHome, quotedPm2)
                                   .toUtf8();
    if (!confined::writeFile(context.store.root(), QStringLiteral("bin/node/bin/pm2"), wrapper, 0755, std::nullopt, &why))
        problems.append(why);
    return problems;
}

} // namespace brevant::devd
