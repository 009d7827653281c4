/*
 * A list view whose rows are painted by a delegate and can carry clickable action buttons,
 * together with the delegate base that such rows derive from. The view keeps the hover state (row
 * and action), the pressed action and a keyboard-focused action index within the current row. The
 * delegate reports each row's action rectangles, ids and descriptions, and reads the view's state
 * back when it paints. The view handles button presses itself and emits actionTriggered only on a
 * release over the pressed button. Space or Return does the same for the focused action. Hover is
 * recomputed whenever scrolling or row changes can move a row under a still pointer.
 */
#include "PaintedList.h"

#include "Painting.h"
#include "Theme.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace brevant {

// The current row and the focused action take the place of a selection, so selection and editing
// are turned off.
PaintedListView::PaintedListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab reaches the list; a click on a row or a button does not move the keyboard focus there.
    setFocusPolicy(Qt::TabFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every row is the same height, which keeps layout and scrolling constant-time at any count.
    setUniformItemSizes(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Opaque, in the window's colour unless told otherwise: a changed row then repaints itself
    // alone, not the list and its ancestors under it.
    setBackground(Theme::windowBackground());
    // The row under a still pointer changes when the list scrolls.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PaintedListView::refreshHover);
}

// Both roles and both widgets are set, so the margin area around the viewport fills in the same
// colour as the rows.
void PaintedListView::setBackground(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
}

// The pointer is kept besides setItemDelegate so that action queries need no cast. The delegate's
// constructor already parents it to the view.
void PaintedListView::setRowDelegate(PaintedRowDelegate* delegate) {
    m_delegate = delegate;
    setItemDelegate(delegate);
}

// setViewportMargins takes left, top, right, bottom, so `sides` fills both horizontal slots.
void PaintedListView::setListMargins(int top, int bottom, int sides) {
    setViewportMargins(sides, top, sides, bottom);
}

// Row insertions, removals and resets can shift a different row under a still pointer, so each of
// them recomputes the hover.
void PaintedListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (!model)
        return;
    // ... or when rows come and go under it.
    for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(model, signal, this, &PaintedListView::refreshHover);
    connect(model, &QAbstractItemModel::modelReset, this, &PaintedListView::refreshHover);
}

// The action rectangles are in viewport coordinates, derived from the row's visualRect. Where
// rectangles overlap, the first one containing pos wins. The result is -1 for a point between
// buttons, on no row, or when there is no delegate.
std::pair<QModelIndex, int> PaintedListView::actionAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !m_delegate)
        return {index, -1};
    const QList<QRect> rects = m_delegate->actionRects(index, visualRect(index));
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return {index, i};
    return {index, -1};
}

// The stored index is clamped to the current row's count: a stored 3 on a row with two actions
// gives 1, and a row with none gives -1.
int PaintedListView::focusedAction() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !m_delegate)
        return -1;
    const qsizetype count = m_delegate->actionRects(current, visualRect(current)).size();
    return count == 0 ? -1 : int(std::min<qsizetype>(m_focusedAction, count - 1));
}

// Negative values become 0. The current row is repainted so its focus ring moves to the new
// action.
void PaintedListView::setFocusedAction(int action) {
    m_focusedAction = std::max(0, action);
    if (currentIndex().isValid())
        update(currentIndex());
    updateAccessibleDescription();
}

// Returns early when nothing changed, which avoids repaints on every mouse move within one button.
// The old and new rows both repaint.
void PaintedListView::setHovered(const QModelIndex& index, int action) {
    if (QModelIndex(m_hovered) == index && m_hoveredAction == action)
        return;
    if (m_hovered.isValid())
        update(m_hovered);
    m_hovered = index;
    m_hoveredAction = action;
    if (index.isValid())
        update(index);
    if (action >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

// Called from signals that carry no event, so the pointer is read globally. underMouse rules out a
// pointer that is over some other window covering the list.
void PaintedListView::refreshHover() {
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->underMouse() || !viewport()->rect().contains(pos)) {
        setHovered({}, -1);
        return;
    }
    const auto [index, action] = actionAt(pos);
    setHovered(index, action);
}

// While a button press is held, the base class gets no moves, because it never saw that press.
void PaintedListView::mouseMoveEvent(QMouseEvent* event) {
    const auto [index, action] = actionAt(event->position().toPoint());
    setHovered(index, action);
    // A press outside any action leaves the list's own behaviour alone.
    if (!m_pressed.isValid())
        QListView::mouseMoveEvent(event);
}

// Only left presses on an action are taken over, and the base class never sees them, so such a
// press leaves the current row as it was. The id and the button's rectangle relative to its row
// are captured now, so the release does not depend on later changes to the row.
void PaintedListView::mousePressEvent(QMouseEvent* event) {
    const auto [index, action] = actionAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || action < 0)
        return QListView::mousePressEvent(event);
    setHovered(index, action);
    m_pressed = index;
    m_pressedAction = action;
    m_pressedId = m_delegate->actionId(index, action);
    const QRect row = visualRect(index);
    // value() yields an empty rectangle if the action is out of range, and an empty rectangle
    // never contains the release point.
    m_pressedButton = m_delegate->actionRects(index, row).value(action).translated(-row.topLeft());
    update(index);
}

void PaintedListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click on a button is another press, as with any button.
    mousePressEvent(event);
}

// The press is cleared before any check, so every left release ends it. `pressed` comes from a
// persistent index, which becomes invalid if its row was removed.
void PaintedListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed.isValid())
        return QListView::mouseReleaseEvent(event);
    const QModelIndex pressed = m_pressed;
    m_pressed = QPersistentModelIndex();
    m_pressedAction = -1;
    if (!pressed.isValid())
        return; // the row has gone meanwhile
    update(pressed);
    // A click when released on the button pressed, where it was on its row (which may have
    // moved); the action is the one pressed even if a poll has changed the row meanwhile.
    const QRect row = visualRect(pressed);
    // Example: a button stored at (300, 8, 24, 24) relative to a row that moved from y 40 to y 80
    // is checked at (300, 88, 24, 24).
    if (row.contains(event->position().toPoint()) &&
        m_pressedButton.translated(row.topLeft()).contains(event->position().toPoint()))
        emit actionTriggered(pressed, m_pressedId);
}

// Left and Right move among the row's actions and are consumed even at either end. Space, Return
// and Enter are consumed even when they carry modifiers or the row has no action, so they never
// reach the base class.
void PaintedListView::keyPressEvent(QKeyEvent* event) {
    const int action = focusedAction();
    switch (event->key()) {
    case Qt::Key_Left:
        if (action > 0)
            setFocusedAction(action - 1);
        return;
    case Qt::Key_Right:
        if (action >= 0 && m_delegate &&
            action + 1 < m_delegate->actionRects(currentIndex(), visualRect(currentIndex())).size())
            setFocusedAction(action + 1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (action >= 0 && event->modifiers() == Qt::NoModifier)
            emit actionTriggered(currentIndex(), m_delegate->actionId(currentIndex(), action));
        return;
    case Qt::Key_F10:
        if (event->modifiers() == Qt::ShiftModifier) {
            requestCurrentContextMenu();
            return;
        }
        QListView::keyPressEvent(event);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// A keyboard-triggered menu goes to the current row. A mouse click off any row is ignored, so the
// event propagates to the parent.
void PaintedListView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Mouse) {
        requestCurrentContextMenu();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    // The row the menu is for becomes the current one, as the keyboard would have it.
    setCurrentIndex(index);
    emit contextMenuRequested(index, event->globalPos());
}

// Falls back to the first row when none is current. The menu is anchored 16 pixels in from the
// row's left edge, at its vertical centre, mapped to global coordinates.
void PaintedListView::requestCurrentContextMenu() {
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        setCurrentIndex(model()->index(0, 0));
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    scrollTo(index);
    const QRect row = visualRect(index);
    emit contextMenuRequested(index, viewport()->mapToGlobal(QPoint(row.left() + 16, row.center().y())));
}

// Gaining focus makes the first row current when there is none, so the focus ring and the keyboard
// actions always have a row to work on.
void PaintedListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        setCurrentIndex(model()->index(0, 0));
    if (currentIndex().isValid()) {
        scrollTo(currentIndex());
        update(currentIndex());
    }
    updateAccessibleDescription();
}

void PaintedListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    if (currentIndex().isValid())
        update(currentIndex());
}

// Leave clears the hover state and the pointing cursor, since no move event follows once the
// pointer has left.
bool PaintedListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave)
        setHovered({}, -1);
    return QListView::viewportEvent(event);
}

// A new row starts at its first action. The previous row is repainted to drop its focus ring.
void PaintedListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    m_focusedAction = 0;
    if (previous.isValid())
        update(previous);
    updateAccessibleDescription();
}

// A single index, or an invalid one, goes straight to QAbstractItemView, which updates just that
// index. A range of rows repaints the union of its first and last rows, clipped to the viewport,
// with no relayout.
void PaintedListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QList<int>& roles) {
    // QListView lays every row out again on any change of data, and repaints them all. Rows here
    // all have one height, so a changed value only needs its own rows repainted.
    if (topLeft == bottomRight || !topLeft.isValid() || !bottomRight.isValid())
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): QListView's is the one this avoids
        return QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    viewport()->update(visualRect(topLeft).united(visualRect(bottomRight)).intersected(viewport()->rect()));
}

// Announces the focused action's description, or clears it when the current row has no action.
void PaintedListView::updateAccessibleDescription() {
    const int action = focusedAction();
    setAccessibleDescription(action >= 0 ? m_delegate->actionDescription(currentIndex(), action) : QString());
}

// Parented to the view, which therefore owns the delegate.
PaintedRowDelegate::PaintedRowDelegate(PaintedListView* view) : QStyledItemDelegate(view), m_view(view) {}

// Default: no actions. Rows with buttons override this.
QList<QRect> PaintedRowDelegate::actionRects(const QModelIndex&, const QRect&) const {
    return {};
}

QString PaintedRowDelegate::actionDescription(const QModelIndex&, int) const {
    return {};
}

// Default: an action's id is its position in the row.
int PaintedRowDelegate::actionId(const QModelIndex&, int action) const {
    return action;
}

// The width follows the view's rectangle, or 400 before the view has a width. The height is the
// same for every row, which the view's uniform sizes rely on.
QSize PaintedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width() > 0 ? option.rect.width() : 400, rowHeight()};
}

// An action shows as pressed only while the pointer still hovers that action on the pressed row,
// so dragging off a button shows it released. The painter is saved and restored around paintRow,
// so its changes do not reach the focus ring.
void PaintedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    RowState state;
    const bool hovered = m_view->hoveredIndex() == index;
    state.isHovered = hovered;
    state.hoveredAction = hovered ? m_view->hoveredAction() : -1;
    state.pressedAction = m_view->pressedIndex() == index && state.hoveredAction == m_view->pressedAction()
                              ? m_view->pressedAction()
                              : -1;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    paintRow(*painter, option.rect, index, state);
    painter->restore();

    // The ring goes around the focused action, grown by 2 pixels with radius 5, or around the
    // whole row, inset by 2 by 1 pixels with radius 6.
    if (paint::showsFocusRing(m_view) && m_view->currentIndex() == index) {
        const int action = m_view->focusedAction();
        const QRect ring = action >= 0 ? actionRects(index, option.rect).value(action).adjusted(-2, -2, 2, 2)
                                       : option.rect.adjusted(2, 1, -2, -1);
        paint::focusRing(*painter, ring, action >= 0 ? 5 : 6);
    }
}

} // namespace brevant
