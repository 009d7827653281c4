/*
 * Builds the services table: a fixed header painted at the same cell offsets the row delegate
 * uses, a divider, then a PaintedListView fed by a ServiceListModel and painted by a ServiceRow. A
 * row button press reaches trigger as a model index and the int form of a ServiceRow::Action.
 * trigger turns it into a per-service request signal, or for Admin opens a URL itself. The port is
 * stored here and read each time adminUrl builds the address, so setApachePort affects only the
 * next Admin press.
 */
#include "ServiceTable.h"

#include "DesktopServices.h"
#include "ServiceRow.h"
#include "kit/Divider.h"
#include "kit/PaintedList.h"
#include "kit/Painting.h"
#include "kit/ServiceListModel.h"
#include "kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace brevant {

namespace {

// The column titles, painted at the row's cell positions.
class TableHeader : public QWidget {
public:
    explicit TableHeader(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("serviceTableHeader"));
        setAccessibleName(QStringLiteral("Service, Status, Port, Actions"));
        // One line of the header font plus 12 pixels; a 14-pixel line gives a 26-pixel header.
        setFixedHeight(QFontMetrics(font()).height() + 12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    static QFont font() { return Theme::font(10, QFont::DemiBold); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::withOpacity(Theme::primary(), 0.03));
        const QColor c = Theme::secondary();
        const double h = height();
        // Titles start after the side margin, dot, icon and their spacings, the same sum the rows
        // use: 20 + 10 + 12 + 24 + 12 = 78. Service sits at 78, Status at 78 + 80 + 12 = 170, Port
        // at 170 + 65 + 12 = 247. Changing a ServiceRow cell constant moves both together.
        double x = ServiceRow::kSideMargin + ServiceRow::kDotCell + ServiceRow::kSpacing +
                   ServiceRow::kIconCell + ServiceRow::kSpacing;
        paint::text(p, QRectF(x, 0, ServiceRow::kNameCell, h), QStringLiteral("Service"), font(), c);
        x += ServiceRow::kNameCell + ServiceRow::kSpacing;
        paint::text(p, QRectF(x, 0, ServiceRow::kStateCell, h), QStringLiteral("Status"), font(), c);
        x += ServiceRow::kStateCell + ServiceRow::kSpacing;
        paint::text(p, QRectF(x, 0, ServiceRow::kPortCell, h), QStringLiteral("Port"), font(), c);
        const double right = width() - ServiceRow::kSideMargin;
        // Right-aligned in a 200-pixel box whose right edge is the rows' side margin, so the title
        // ends where the row buttons end.
        paint::text(p, QRectF(right - 200, 0, 200, h), QStringLiteral("Actions"), font(), c,
                    Qt::AlignRight | Qt::AlignVCenter);
    }
};

} // namespace

// The model and list are children of this widget, so Qt deletes them with it.
ServiceTable::ServiceTable(qint64 apachePort, QWidget* parent)
    : QWidget(parent), m_apachePort(apachePort), m_model(new ServiceListModel(this)),
      m_list(new PaintedListView(this)) {
    setObjectName(QStringLiteral("serviceTable"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new TableHeader(this));
    outer->addWidget(new Divider(Qt::Horizontal, 0, this));

    m_list->setObjectName(QStringLiteral("serviceList"));
    m_list->setAccessibleName(QStringLiteral("Services"));
    m_list->setListMargins(4, 4);
    // The delegate is given the list as its view; its actionId values are what trigger receives.
    m_list->setRowDelegate(new ServiceRow(m_list));
    m_list->setModel(m_model);
    connect(m_list, &PaintedListView::actionTriggered, this, &ServiceTable::trigger);
    connect(m_list, &PaintedListView::contextMenuRequested, this, [this](const QModelIndex& index, const QPoint& at) {
        // A right click on empty space gives an invalid index and emits nothing; a valid one is
        // translated to the service's name.
        if (index.isValid())
            emit contextMenuRequested(m_model->service(index.row()).name, at);
    });
    outer->addWidget(m_list, 1);
}

void ServiceTable::setServices(const QList<ServiceStatus>& services) {
    m_model->sync(services);
}

QString ServiceTable::adminUrl() const {
    return QStringLiteral("http://localhost:%1/phpmyadmin").arg(m_apachePort);
}

// row must be a valid model row; the titles follow the same actions list the delegate paints.
QStringList ServiceTable::buttonTitles(int row) const {
    QStringList titles;
    for (ServiceRow::Action a : ServiceRow::actions(m_model->service(row)))
        titles << ServiceRow::title(a);
    return titles;
}

void ServiceTable::trigger(const QModelIndex& index, int action) {
    // Each press sends its request at once: no busy state, a second click sends a second one.
    const ServiceStatus& s = m_model->service(index.row());
    // The int comes from ServiceRow::actionId, so it casts straight back to an Action.
    switch (ServiceRow::Action(action)) {
    case ServiceRow::Action::Start:
        emit startRequested(s.name);
        break;
    case ServiceRow::Action::Stop:
        emit stopRequested(s.name);
        break;
    case ServiceRow::Action::Restart:
        emit restartRequested(s.name);
        break;
    case ServiceRow::Action::Logs:
        emit logsRequested(s.name);
        break;
    case ServiceRow::Action::Admin: {
        // The address is parsed strictly; if it is not a valid URL, the press does nothing.
        const QUrl url(adminUrl(), QUrl::StrictMode);
        if (url.isValid())
            desktopServices().openUrl(url);
        break;
    }
    }
}

} // namespace brevant
