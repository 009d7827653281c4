#pragma once

#include "StackContext.h"

#include <QString>

#include <optional>

namespace brevant::devd::php {

// The settings of the stack's PHP, shared by its PHP-FPM and the terminal's php, all root's in
// conf/php:
//   php.ini        development values; mail() through msmtp to the mail catcher
//   msmtprc        msmtp's settings: the catcher on 127.0.0.1 and nothing else
//   fpm.d, cli.d   the folders PHP scans for extensions (PHP_INI_SCAN_DIR): links to the
//                  distribution's conf.d of that kind of PHP, without any file that loads Xdebug
//                  (Debian's php8.2-xdebug enables itself there), and the stack's own Xdebug
//                  settings while it is switched on.
// `xdebugLibrary`: the path of xdebug.so while Xdebug is on, nothing while it is off.
std::optional<QString> writeSettings(const StackContext& context, const QString& version,
                                     const std::optional<QString>& xdebugLibrary);

// The scan folder of PHP-FPM ("fpm") or of the command line ("cli"), absolute.
QString scanFolder(const StackContext& context, const QString& sapi);
QString iniFile(const StackContext& context);

// The terminal's php: the distribution's `program` with the stack's settings.
QByteArray commandLine(const StackContext& context, const QString& program);

// The msmtp account PHP's mail goes through, and the program.
inline constexpr char kMailAccount[] = "mail-catcher";
inline const QString kMsmtp = QStringLiteral("/usr/bin/msmtp");

} // namespace brevant::devd::php
