/*
 * Paints one row of the services list and tells the list where the row's buttons are. The buttons
 * come from actions(), which depends only on whether the service runs and on its name. Because
 * actionRects, actionDescription, actionId and paintRow all derive that same list from the row's
 * service, their positions agree. Each row ends in a one-pixel divider line counted into its
 * height, and its buttons are laid out from the right edge.
 */
#include "ServiceRow.h"

#include "kit/Icons.h"
#include "kit/Painting.h"
#include "kit/ServiceListModel.h"
#include "kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace brevant {

namespace {
constexpr int kRowPadY = 8;
constexpr int kButtonSpacing = 6;
constexpr int kButtonPadX = 10;

QColor colour(ServiceRow::Action a) {
    switch (a) {
    case ServiceRow::Action::Start:
        return Theme::runningGreen();
    case ServiceRow::Action::Stop:
        return Theme::stopButton();
    case ServiceRow::Action::Restart:
        return Theme::restartButton();
    case ServiceRow::Action::Logs:
        return Theme::logsButton();
    case ServiceRow::Action::Admin:
        return Theme::adminButton();
    }
    // The fallback for any value the switch does not list.
    return Theme::logsButton();
}
} // namespace

// Row height is both paddings, plus the taller of a button and the name, plus one pixel for the
// divider: with a button font 14 high and a name font 17 high, the button is 22 and the row 8 + 22
// + 8 + 1 = 39.
ServiceRow::ServiceRow(PaintedListView* view)
    : PaintedRowDelegate(view), m_buttonFont(Theme::font(11, QFont::DemiBold)),
      m_nameFont(Theme::font(13, QFont::DemiBold)), m_stateFont(Theme::font(12, QFont::Medium)),
      m_portFont(Theme::font(12, QFont::Normal, Theme::Design::Monospaced)), m_noPortFont(Theme::font(12)),
      m_buttonHeight(QFontMetrics(m_buttonFont).height() + 8),
      m_rowHeight(kRowPadY + std::max(m_buttonHeight, QFontMetrics(m_nameFont).height()) + kRowPadY + 1) {}

QList<ServiceRow::Action> ServiceRow::actions(const ServiceStatus& s) {
    // A stopped service offers Start and Logs; a running one offers Stop, Restart and Logs, and
    // mariadb adds Admin last.
    if (!s.isRunning())
        return {Action::Start, Action::Logs};
    if (s.name == QLatin1StringView("mariadb"))
        return {Action::Stop, Action::Restart, Action::Logs, Action::Admin};
    return {Action::Stop, Action::Restart, Action::Logs};
}

QString ServiceRow::title(Action a) {
    switch (a) {
    case Action::Start:
        return QStringLiteral("Start");
    case Action::Stop:
        return QStringLiteral("Stop");
    case Action::Restart:
        return QStringLiteral("Restart");
    case Action::Logs:
        return QStringLiteral("Logs");
    case Action::Admin:
        return QStringLiteral("Admin");
    }
    return {};
}

QString ServiceRow::portText(const ServiceStatus& s) {
    return s.port ? QStringLiteral(":") + QString::number(*s.port) : QStringLiteral("\u2014");
}

const ServiceStatus& ServiceRow::service(const QModelIndex& index) const {
    // The row's model must be a ServiceListModel, since the cast is not checked.
    return static_cast<const ServiceListModel*>(index.model())->service(index.row());
}

QList<QRect> ServiceRow::actionRects(const QModelIndex& index, const QRect& row) const {
    const QList<Action> list = actions(service(index));
    QList<QRect> rects(list.size());
    // Buttons are centred in the height above the divider pixel: a row height of 39 and a button
    // of 22 give an offset of (39 - 1 - 22) / 2 = 8.
    const int top = row.top() + (row.height() - 1 - m_buttonHeight) / 2;
    // An exclusive edge, one past the last pixel inside the side margin.
    int right = row.right() - kSideMargin + 1;
    // Walks from the last action leftwards so that it sits against the right margin; with widths
    // 50 and 60, the last button spans [right - 60, right) and the one before it [right - 116,
    // right - 66).
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const int w = paint::textWidth(m_buttonFont, title(list[i])) + 2 * kButtonPadX;
        rects[i] = QRect(right - w, top, w, m_buttonHeight);
        right -= w + kButtonSpacing;
    }
    return rects;
}

QString ServiceRow::actionDescription(const QModelIndex& index, int action) const {
    const ServiceStatus& s = service(index);
    // QList::value yields a default Action instead of reading past the list when the position is
    // out of range.
    return title(actions(s).value(action)) + QLatin1Char(' ') + s.displayName();
}

int ServiceRow::actionId(const QModelIndex& index, int action) const {
    const QList<Action> list = actions(service(index));
    // Returns the enum value, not the position, so a row whose Stop became Start still reports
    // what was pressed; any position out of range gives -1.
    return action >= 0 && action < list.size() ? int(list[action]) : -1;
}

void ServiceRow::paintRow(QPainter& p, const QRect& row, const QModelIndex& index,
                          const RowState& state) const {
    const ServiceStatus& s = service(index);
    const bool running = s.isRunning();
    // The bottom pixel belongs to the divider, so the hover fill and the cells stop above it.
    const QRect content = row.adjusted(0, 0, 0, -1);
    if (state.isHovered)
        paint::rounded(p, content, 6, Theme::withOpacity(Theme::primary(), 0.04));
    const double h = content.height();
    const double top = content.top();
    // Cells run left to right at fixed widths, each followed by kSpacing, so no cell's place
    // depends on what the cell before it drew.
    double x = row.left() + kSideMargin;

    const QColor dotFill = running ? Theme::runningGreen() : Theme::withOpacity(Theme::secondary(), 0.3);
    const QColor glow = running ? Theme::withOpacity(Theme::runningGreen(), 0.3) : QColor(Qt::transparent);
    paint::dot(p, QPointF(x + kDotCell / 2.0, top + h / 2), kDotCell, dotFill, glow, 3);
    x += kDotCell + kSpacing;

    const QColor iconColor = running ? Theme::serviceColor(s.name) : Theme::secondary();
    Icons::paint(p, QRectF(x, top, kIconCell, h), s.iconName(), 14, iconColor);
    x += kIconCell + kSpacing;

    paint::text(p, QRectF(x, top, kNameCell, h), s.displayName(), m_nameFont, Theme::primary());
    x += kNameCell + kSpacing;
    paint::text(p, QRectF(x, top, kStateCell, h), ServiceListModel::stateText(s), m_stateFont,
                running ? Theme::runningGreen() : Theme::secondary());
    x += kStateCell + kSpacing;
    if (s.port)
        paint::text(p, QRectF(x, top, kPortCell, h), portText(s), m_portFont, Theme::secondary());
    else
        paint::text(p, QRectF(x, top, kPortCell, h), portText(s), m_noPortFont,
                    Theme::withOpacity(Theme::secondary(), 0.4));

    const QList<Action> list = actions(s);
    const QList<QRect> rects = actionRects(index, row);
    for (qsizetype i = 0; i < list.size(); ++i) {
        QColor fill = Theme::withOpacity(colour(list[i]), 0.85);
        // pressedAction is a position in this same list, so it matches the rect drawn at i.
        if (state.pressedAction == i)
            fill = fill.darker(115);
        paint::rounded(p, rects[i], 5, fill);
        paint::text(p, rects[i], title(list[i]), m_buttonFont, Theme::white(), Qt::AlignCenter);
    }

    // Drawn on the row's last pixel, inset by the side margins; the width is clamped to zero when
    // the row is narrower than both margins.
    if (index.data(ServiceListModel::DividerRole).toBool())
        p.fillRect(
            QRect(row.left() + kSideMargin, row.bottom(), std::max(0, row.width() - 2 * kSideMargin), 1),
            Theme::separator());
}

} // namespace brevant
