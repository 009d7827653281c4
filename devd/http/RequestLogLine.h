#pragma once

#include <QByteArrayView>
#include <QString>

namespace brevant::devd {

// The log line of one answered request, "GET /api/status 200 0.42 ms", with the path as sent
// whatever it holds.
QString requestLogLine(QByteArrayView method, const QString& path, int status, qint64 elapsedNs);

} // namespace brevant::devd
