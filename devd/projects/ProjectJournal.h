#pragma once

#include "Models.h"
#include "StateStore.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevant::devd {

// What a change of a project was about to do, written before the first step and cleared after the
// last (state/intents.json), so that a daemon killed half-way finishes or takes back the change at
// its next start: no site without its project, no project without its site, no name in the hosts
// block that no project has, no database made for a project that never came to be.
struct ProjectIntent {
    QString action; // "create" or "delete"
    Project project;
    std::optional<QString> database; // create: a database made for it (dropped when it is taken back)
    bool folderExisted = true;       // create: its folder was there before (then it stays)
    bool wroteStarter = false;       // create: the starter page is the daemon's
    static constexpr auto fields() {
        return std::make_tuple(json::field("action", &ProjectIntent::action), json::field("project", &ProjectIntent::project),
                               json::field("database", &ProjectIntent::database),
                               json::field("folderExisted", &ProjectIntent::folderExisted),
                               json::field("wroteStarter", &ProjectIntent::wroteStarter));
    }
};

class ProjectJournal {
public:
    explicit ProjectJournal(const StateStore& store) : m_store(store) {}

    bool load(QString* why);
    const QList<ProjectIntent>& pending() const { return m_intents; }

    // Records `intent` (a new one, or a later state of one for the same project), on disk before it
    // returns; false with the reason when it cannot be written (then nothing may be done).
    bool note(const ProjectIntent& intent, QString* why);
    // The change of project `id` is whole, done or taken back.
    bool settle(const QString& id, QString* why);

private:
    bool save(const QList<ProjectIntent>& intents, QString* why) const;

    const StateStore& m_store;
    QList<ProjectIntent> m_intents;
};

} // namespace brevant::devd
