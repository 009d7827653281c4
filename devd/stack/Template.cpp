/*
 * Reads a template compiled into the resources under :/templates/ and copies it out, replacing
 * each {{key}} with its value from values. A missing file, a {{ with no closing }}, or a key
 * absent from values fills why and returns an empty array.
 */
#include "Template.h"

#include <QFile>

namespace brevant::devd {

QByteArray renderTemplate(const QString& name, const QHash<QString, QString>& values, QString* why) {
    QFile file(QStringLiteral(":/templates/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the template %1 is missing from brevant-devd").arg(name);
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    QString out;
    out.reserve(text.size() + 256);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1StringView("{{"), at);
        if (open < 0) {
            out += QStringView(text).mid(at);
            break;
        }
        const qsizetype close = text.indexOf(QLatin1StringView("}}"), open + 2);
        if (close < 0) {
            *why = QStringLiteral("the template %1 has an unclosed {{").arg(name);
            return {};
        }
        // The key is taken verbatim, spaces included. For example, "listen {{port}};" with port
        // set to 8080 gives "listen 8080;".
        const QString key = text.mid(open + 2, close - open - 2);
        if (!values.contains(key)) {
            *why = QStringLiteral("the template %1 needs a value for %2").arg(name, key);
            return {};
        }
        out += QStringView(text).mid(at, open - at);
        out += values.value(key);
        // Scanning resumes after the }}, so an inserted value is never searched for keys.
        at = close + 2;
    }
    return out.toUtf8();
}

} // namespace brevant::devd
