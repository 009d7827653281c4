#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace brevant::devd {

// The configuration templates compiled into the daemon (stack/templates), with every "{{key}}"
// replaced by its value. A key without a value is an error, so a template and its caller never
// drift apart unnoticed.
QByteArray renderTemplate(const QString& name, const QHash<QString, QString>& values, QString* why);

} // namespace brevant::devd
