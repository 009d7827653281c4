/*
 * Holds the pending project intents in memory and under the store's "intents" name. Each new list
 * is saved before it is adopted, so a failed write leaves the memory copy unchanged. load() fills
 * the list, note() puts an intent at the end in place of any with the same project id, and
 * settle() drops it.
 */
#include "ProjectJournal.h"

namespace brevant::devd {

namespace {

struct IntentsFile {
    QList<ProjectIntent> intents;
    static constexpr auto fields() { return std::make_tuple(json::field("intents", &IntentsFile::intents)); }
};

const QString kIntents = QStringLiteral("intents");

} // namespace

bool ProjectJournal::load(QString* why) {
    const std::optional<IntentsFile> file = m_store.load<IntentsFile>(kIntents, why);
    // A missing file comes back with no value and no reason, which means an empty journal. Only a
    // reason counts as failure.
    if (!why->isEmpty())
        return false;
    m_intents = file ? file->intents : QList<ProjectIntent>{};
    return true;
}

bool ProjectJournal::save(const QList<ProjectIntent>& intents, QString* why) const {
    return m_store.save(kIntents, IntentsFile{intents}, why, true);
}

bool ProjectJournal::note(const ProjectIntent& intent, QString* why) {
    QList<ProjectIntent> next = m_intents;
    next.removeIf([&](const ProjectIntent& i) { return i.project.id == intent.project.id; });
    next.append(intent);
    if (!save(next, why))
        return false;
    m_intents = std::move(next);
    return true;
}

bool ProjectJournal::settle(const QString& id, QString* why) {
    QList<ProjectIntent> next = m_intents;
    if (next.removeIf([&](const ProjectIntent& i) { return i.project.id == id; }) == 0)
        return true;
    if (!save(next, why))
        return false;
    m_intents = std::move(next);
    return true;
}

} // namespace brevant::devd
