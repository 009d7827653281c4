#pragma once

#include "ActivityLog.h"
#include "Models.h"
#include "Reply.h"
#include "StateStore.h"

#include <QList>
#include <QSet>

namespace brevant::devd {

// The local projects (virtual hosts): kept in state/projects.json, each with its document root
// www/<name>. A project's name becomes that folder's name, so it must be a plain component.
class ProjectStore {
public:
    ProjectStore(const StateStore& store, ActivityLog& activity) : m_store(store), m_activity(activity) {}

    bool load(QString* why);
    const QList<Project>& projects() const { return m_projects; }

    QString wwwRoot() const { return m_store.www(); }
    QString documentRoot(const QString& name) const { return m_store.www() + u'/' + name; }
    // The document root's folder, made or written into without following a link (a folder kept
    // from a deleted project may hold anything).
    // The owner's, like everything under www/.
    bool makeDocumentRoot(const QString& name, QString* why) const {
        return m_store.makeOwnedFolders(QStringLiteral("www/") + name, why);
    }
    bool writeIntoDocumentRoot(const QString& name, const QString& file, const QByteArray& bytes,
                               QString* why, int mode = 0644) const {
        return m_store.writeOwnedFile(QStringLiteral("www/") + name + u'/' + file, bytes, mode, why);
    }
    bool documentRootIsLinkFree(const QString& name, QString* why) const {
        return m_store.isLinkFree(QStringLiteral("www/") + name, why);
    }
    // Whether the document root is missing or holds nothing (looked at without following a link;
    // one that cannot be looked at counts as not empty).
    bool documentRootIsEmpty(const QString& name) const;
    bool documentRootExists(const QString& name) const;
    bool removeFromDocumentRoot(const QString& name, const QString& file, QString* why) const;
    bool removeEmptyDocumentRoot(const QString& name, QString* why) const;
    // The whole folder, for the daemon's own (simulating) tree; the owner's is removed as the owner.
    bool removeDocumentRootTree(const QString& name, QString* why) const;

    // 400 for a request that cannot become a project, 409 for a name or domain in use.
    std::optional<Reply> check(const CreateProjectRequest& request) const;

    // Checks, creates the document root and saves. `source` names the action in the activity list.
    Outcome<Project> create(const CreateProjectRequest& request,
                            const QString& source = QStringLiteral("project"));

    // Saves a project made elsewhere (ProjectLifecycle) after the checks of `check`.
    Outcome<Project> record(const Project& project, const QString& source);

    // Forgets the project; its folder stays in www/ (the stand-in never deletes user files).
    Reply remove(const QString& id);

    // A name and domain held for a project that is still being made (a clone in progress), so
    // that a second request for them conflicts at once.
    void reserve(const QString& name, const QString& domain);
    void release(const QString& name, const QString& domain);

private:
    bool nameTaken(const QString& name) const;
    bool domainTaken(const QString& domain) const;

    const StateStore& m_store;
    ActivityLog& m_activity;
    QList<Project> m_projects;
    QSet<QString> m_reservedNames;
    QSet<QString> m_reservedDomains; // lower case
};

} // namespace brevant::devd
