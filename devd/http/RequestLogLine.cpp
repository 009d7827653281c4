#include "RequestLogLine.h"

namespace brevant::devd {

QString requestLogLine(QByteArrayView method, const QString& path, int status, qint64 elapsedNs) {
    // Joined piece by piece: a path is the peer's text, and "%1" in it would be taken for a place
    // of QString::arg's own by any arg() applied after it.
    return QString::fromLatin1(method) + u' ' + path + u' ' + QString::number(status) + u' ' +
           QString::number(static_cast<double>(elapsedNs) / 1e6, 'f', 2) + QStringLiteral(" ms");
}

} // namespace brevant::devd
