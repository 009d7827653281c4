/*
 * Holds the defaults shared by every recipe: the listen-port list, plus the two helpers that
 * prepare steps call to render configuration and to create data folders.
 */
#include "ServiceRecipe.h"

#include "Template.h"

namespace brevant::devd {

// Just the shown port, or an empty list for a service without one.
QList<quint16> ServiceRecipe::listenPorts(const StackContext& context) const {
    const std::optional<quint16> shown = port(context);
    return shown ? QList<quint16>{*shown} : QList<quint16>{};
}

// The common values are inserted after the caller's, so they replace any caller value with the
// same key. values is a copy, so the caller's hash is untouched. Any renderer message counts as
// failure even if text came back, and nothing is written then.
std::optional<QString> ServiceRecipe::writeConfig(const StackContext& context, const QString& templateName,
                                                  const QString& file, QHash<QString, QString> values) const {
    values.insert(QStringLiteral("data"), context.dataOf(name()));
    values.insert(QStringLiteral("conf"), context.store.conf());
    values.insert(QStringLiteral("logs"), context.store.logs());
    values.insert(QStringLiteral("www"), context.store.www());
    values.insert(QStringLiteral("bind"), context.bindAddress);
    values.insert(QStringLiteral("fpmSocket"), context.fpmSocket());
    QString why;
    const QByteArray text = renderTemplate(templateName, values, &why);
    if (!why.isEmpty())
        return why;
    if (!confined::writeFile(context.store.root(), QStringLiteral("conf/") + file, text, 0644, std::nullopt, &why))
        return why;
    return std::nullopt;
}

// The base folder comes first so the sub-folders have a parent; the first failure stops the rest.
std::optional<QString> ServiceRecipe::makeDataFolders(const StackContext& context, const QStringList& below) const {
    QString why;
    const QString base = StackContext::dataRelative(name());
    if (!context.store.makeOwnedFolders(base, &why))
        return why;
    for (const QString& sub : below) {
        if (!context.store.makeOwnedFolders(base + u'/' + sub, &why))
            return why;
    }
    return std::nullopt;
}

} // namespace brevant::devd
