#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// The everyday budgets, against the running stack (PHP-FPM, nginx, MariaDB and the mail catcher
// started): switching Xdebug against PHP-FPM's own graceful reload, a page's time with Xdebug on
// but no trigger against off (a page that queries MariaDB, a bare echo, a page of many function
// calls; medians of 100), and a mail from mail() readable in the catcher after the page answered.
// Prints the figures; false when one is over its budget.
QCoro::Task<bool> measureEveryday(QString base, QByteArray token, bool quick);
