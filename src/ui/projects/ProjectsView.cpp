/*
 * Builds the Projects section as one column: a header with the project count and a button that
 * toggles the inline new-project form, a divider, then the form and its own divider (both hidden
 * until asked for), and a stacked body that holds either the empty state or the painted project
 * list. The client's projectsChanged signal drives the count text and which body page shows, while
 * the list reads its rows from its own model. A row's action deletes that project through the
 * client. A right click or the keyboard asks for a context menu, which is built afresh each time,
 * and only the latest one is tracked.
 */
#include "ProjectsView.h"

#include "DaemonClient.h"
#include "DesktopServices.h"
#include "NewProjectForm.h"
#include "ProjectListModel.h"
#include "ProjectLinks.h"
#include "ProjectRowDelegate.h"
#include "TextRules.h"
#include "kit/Button.h"
#include "kit/Divider.h"
#include "kit/IconView.h"
#include "kit/PaintedList.h"
#include "kit/Painting.h"
#include "kit/Text.h"
#include "kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brevant {

// The client may be null: every use of it in this file is guarded, and the view then shows a zero
// count and the empty state.
ProjectsView::ProjectsView(DaemonClient* client, QWidget* parent) : QWidget(parent), m_client(client) {
    setObjectName(QStringLiteral("projectsView"));
    setAccessibleName(QStringLiteral("Projects"));

    // Built top to bottom, which is also the order Tab follows.
    QWidget* header = buildHeader();
    m_form = new NewProjectForm(client, this);
    m_form->hide();
    m_formDivider = new Divider(Qt::Horizontal, 0, this);
    m_formDivider->hide();
    connect(m_form, &NewProjectForm::closeRequested, this, [this] { setShowingNewProject(false); });

    m_model = new ProjectListModel(client, this);
    m_list = new PaintedListView(this);
    // Four pixels above the first row and below the last; the sides keep their default of zero.
    m_list->setListMargins(4, 4);
    m_list->setObjectName(QStringLiteral("projectList"));
    m_list->setAccessibleName(QStringLiteral("Projects"));
    m_delegate = new ProjectRowDelegate(m_list);
    m_list->setRowDelegate(m_delegate);
    m_list->setModel(m_model);
    // The action number is not read, so any action of a row deletes the project whose id that row
    // holds, read through IdRole when the trigger arrives.
    connect(m_list, &PaintedListView::actionTriggered, this, [this](const QModelIndex& index) {
        // No confirmation and no busy state: the row goes when the client's list changes.
        if (m_client)
            m_client->deleteProject(index.data(ProjectListModel::IdRole).toString());
    });
    connect(m_list, &PaintedListView::contextMenuRequested, this, &ProjectsView::showContextMenu);

    m_emptyState = buildEmptyState();
    // The empty state is page 0 and the list page 1; projectsChanged picks between them by widget,
    // not by index.
    m_body = new QStackedWidget(this);
    m_body->addWidget(m_emptyState);
    m_body->addWidget(m_list);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, 0, this));
    column->addWidget(m_form);
    column->addWidget(m_formDivider);
    // Only the body takes the stretch, so the header, form and dividers keep their natural heights
    // and the list grows with the window.
    column->addWidget(m_body, 1);

    if (client)
        connect(client, &DaemonClient::projectsChanged, this, &ProjectsView::projectsChanged);
    // Run once now so the count and the body page are right before any signal arrives.
    projectsChanged();
    // Shown means loaded afresh; until the reply, whatever the client already holds.
    if (client)
        client->fetchProjects();
}

QWidget* ProjectsView::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("projectsHeader"));
    paint::setOpaqueBackground(header, Theme::windowBackground());

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        text::label(QStringLiteral("Projects"), Theme::font(14, QFont::Bold), Theme::primary(), header));
    m_count = text::label(QString(), Theme::font(11), Theme::secondary(), header);
    m_count->setObjectName(QStringLiteral("countLabel"));
    titles->addWidget(m_count);

    auto* button = Button::compact(QStringLiteral("New Project"), Button::Style::Prominent, 12, 26, header);
    button->setTint(Theme::blue());
    button->setObjectName(QStringLiteral("newProjectButton"));
    button->setIcon(QStringLiteral("plus"), 10);
    // The header button toggles, so a second click closes the form again.
    connect(button, &QAbstractButton::clicked, this, [this] { setShowingNewProject(!m_showingNewProject); });

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->addLayout(titles);
    row->addStretch(1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ProjectsView::buildEmptyState() {
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* icon = new IconView(QStringLiteral("folder.badge.plus"), 32, Theme::secondary(), empty);
    auto* button = Button::compact(QStringLiteral("New Project"), Button::Style::Prominent, 11, 22, empty);
    button->setObjectName(QStringLiteral("emptyNewProjectButton"));
    // Opens the form; it never closes it.
    connect(button, &QAbstractButton::clicked, this, [this] { setShowingNewProject(true); });

    auto* column = new QVBoxLayout(empty);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(text::label(QStringLiteral("No projects yet"), Theme::font(13, QFont::Bold),
                                  Theme::secondary(), empty),
                      0, Qt::AlignHCenter);
    column->addWidget(text::label(QStringLiteral("Create a virtual host to start developing"),
                                  Theme::font(11), Theme::secondary(), empty),
                      0, Qt::AlignHCenter);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

void ProjectsView::setShowingNewProject(bool showing) {
    if (m_showingNewProject == showing)
        return;
    m_showingNewProject = showing;
    // The form and its divider change together here, so the divider never shows without the form.
    m_form->setVisible(showing);
    m_formDivider->setVisible(showing);
}

QMenu* ProjectsView::contextMenu() const {
    return m_contextMenu;
}

void ProjectsView::showContextMenu(const QModelIndex& index, const QPoint& globalPos) {
    // m_client is a QPointer, so a client destroyed since the view was built reads as null here
    // and no menu is shown.
    if (!index.isValid() || !m_client)
        return;
    // A copy: the list may change while the menu is open.
    const Project project = m_model->project(index.row());
    // Any earlier menu goes first; if it already closed and deleted itself, the QPointer is null
    // and the delete does nothing.
    delete m_contextMenu;
    auto* menu = new QMenu(this);
    m_contextMenu = menu;
    menu->setObjectName(QStringLiteral("projectContextMenu"));
    menu->setAccessibleName(QStringLiteral("Project %1").arg(project.name));
    menu->setAttribute(Qt::WA_DeleteOnClose);

    // With no site URL the action is still listed but disabled; the lambda holds its own copy of
    // the optional and checks it again.
    const std::optional<QUrl> site = projectSiteUrl(project, m_client->appConfig());
    QAction* openSite = menu->addAction(QStringLiteral("Open Site"), this, [site] {
        if (site)
            desktopServices().openUrl(*site);
    });
    openSite->setObjectName(QStringLiteral("openSiteAction"));
    openSite->setEnabled(site.has_value());
    const std::optional<QUrl> folder = projectFolderUrl(project);
    QAction* openFolder = menu->addAction(QStringLiteral("Open Folder"), this, [folder] {
        if (folder)
            desktopServices().openUrl(*folder);
    });
    openFolder->setObjectName(QStringLiteral("openFolderAction"));
    openFolder->setEnabled(folder.has_value());
    // The domain is captured by value now, so the text copied is the one the menu was opened for.
    QAction* copyDomain = menu->addAction(QStringLiteral("Copy Domain"), this,
                                          [domain = project.domain] { desktopServices().copyText(domain); });
    copyDomain->setObjectName(QStringLiteral("copyDomainAction"));
    copyDomain->setEnabled(!project.domain.isEmpty());
    // popup does not block: this returns at once, and WA_DeleteOnClose makes the menu delete
    // itself when it closes.
    menu->popup(globalPos);
}

void ProjectsView::projectsChanged() {
    // Counts the client's projects, not the model's rows, so 0 projects shows the empty state and
    // 3 shows the list.
    const qsizetype count = m_client ? m_client->projects().size() : 0;
    m_count->setText(virtualHostCountText(count));
    m_body->setCurrentWidget(count > 0 ? static_cast<QWidget*>(m_list) : m_emptyState);
}

} // namespace brevant
