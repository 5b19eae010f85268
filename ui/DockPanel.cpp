/*
 * Lays out a panel's members again whenever a member is added, a size or the margin changes, or
 * the panel is resized. Docked members consume a shrinking room rectangle, kind by kind in the
 * order top, bottom, left, client, and within one kind in insertion order. Placed members are then
 * set from their design rectangles. A yielding left member gives up width so that the later left
 * members and the fill minimum are kept. Header panels also paint a double bevel and their
 * caption.
 */
#include "DockPanel.h"

#include <QPainter>
#include <algorithm>

// The Window role takes the Button colour and autofill paints it, so the panel's background is the
// button-face colour, not the window colour.
DockPanel::DockPanel(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
}

void DockPanel::setMargin(int margin)
{
    m_margin = margin;
    layoutMembers();
}

void DockPanel::setHeaderCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    update();
}

void DockPanel::dock(QWidget *child, Dock dock, int size)
{
    child->setParent(this);
    // The child is reparented to this panel. Its QPointer turns null if the child is deleted, and
    // layout then skips it. Docking one widget twice lists it twice.
    m_members.append(Member{child, true, dock, std::max(0, size), {}, Anchor::Top, 0});
    layoutMembers();
}

void DockPanel::place(QWidget *child, const QRect &rect, Anchor anchor, int designHeight)
{
    child->setParent(this);
    // The distance to the bottom is kept from the design. For example, a rectangle at top 243 in a
    // design height of 383 stays 140 pixels above the bottom edge.
    m_members.append(Member{child, false, Dock::Client, 0, rect, anchor, designHeight - rect.top()});
    layoutMembers();
}

int DockPanel::dockedSize(const QWidget *child) const
{
    for (const auto &m : m_members)
        if (m.widget == child)
            return m.size;
    return 0;
}

void DockPanel::setDockedSize(const QWidget *child, int size)
{
    // Every entry for the widget is updated. An unknown widget changes nothing, but the panel is
    // still laid out again.
    for (auto &m : m_members)
        if (m.widget == child)
            m.size = std::max(0, size);
    layoutMembers();
}

void DockPanel::setYielding(const QWidget *child, int fillMinimum)
{
    for (auto &m : m_members)
        m.yields = m.yields || m.widget == child;
    m_fillMinimum = std::max(0, fillMinimum);
    layoutMembers();
}

QRect DockPanel::innerRect() const { return rect().adjusted(m_margin, m_margin, -m_margin, -m_margin); }

void DockPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutMembers();
}

namespace {

// A docked member's extent as laid out: its own size, but no more than the
// room left (a stored width may be anything), so no edge goes past the room
// and no coordinate can overflow.
int fitted(int size, int room) { return std::min(size, std::max(0, room)); }

} // namespace

// The width a yielding left member leaves for those after it: the left
// members' own sizes and the least width of the one that fills the rest.
int DockPanel::roomAfter(const Member &member, int width) const
{
    // Starts from the fill minimum and adds each left member after this one, each capped by the
    // width still free. past becomes true only once this member has been visited. For example,
    // width 300, fillMinimum 20 and one later left member of 4 give 24, so the yielding member may
    // take at most 276.
    int after = m_fillMinimum;
    bool past = false;
    for (const auto &m : m_members) {
        if (past && m.docked && m.dock == Dock::Left && m.widget)
            after += fitted(m.size, width - after);
        past = past || &m == &member;
    }
    // The result is capped at width, so the yielding member's share (width minus this) is never
    // negative.
    return std::min(after, width);
}

void DockPanel::layoutDocked(Dock dock, QRect &room)
{
    for (auto &m : m_members) {
        if (!m.docked || m.dock != dock || !m.widget)
            continue;
        // Negative room, from margins wider than the panel, counts as zero, so no member gets a
        // negative size.
        const int width = std::max(0, room.width());
        const int height = std::max(0, room.height());
        switch (dock) {
        case Dock::Top: {
            const int size = fitted(m.size, height);
            m.widget->setGeometry(room.left(), room.top(), width, size);
            room.setTop(room.top() + size);
            break;
        }
        case Dock::Bottom: {
            const int size = fitted(m.size, height);
            m.widget->setGeometry(room.left(), room.top() + height - size, width, size);
            // QRect's bottom is inclusive, hence the -1. With room top 30, height 100 and size 27,
            // the member goes at y 103 and the new bottom is 102, which leaves a height of 73.
            room.setBottom(room.top() + height - size - 1);
            break;
        }
        case Dock::Left: {
            // A yielding member is limited by what roomAfter leaves. Any other left member may
            // take the whole width, and later members then get whatever remains.
            const int size = fitted(m.size, m.yields ? width - roomAfter(m, width) : width);
            m.widget->setGeometry(room.left(), room.top(), size, height);
            room.setLeft(room.left() + size);
            break;
        }
        case Dock::Client:
            // The client member gets the whole remaining room without shrinking it, so each client
            // member receives the same rectangle.
            m.widget->setGeometry(room.left(), room.top(), width, height);
            break;
        }
    }
}

void DockPanel::layoutMembers()
{
    // The dock order here decides precedence, not the insertion order. Top members take height
    // before bottom ones, and left members only get the height that both leave.
    QRect room = innerRect();
    for (Dock dock : {Dock::Top, Dock::Bottom, Dock::Left, Dock::Client})
        layoutDocked(dock, room);
    for (auto &m : m_members) {
        if (m.docked || !m.widget)
            continue;
        // A bottom-anchored member keeps its design distance from the panel's current bottom,
        // measured from height(), not from the inner room. Its left, width and height, and the top
        // of a top-anchored member, stay at their design values.
        const int top = m.anchor == Anchor::Top ? m.rect.top() : height() - m.distanceToBottom;
        m.widget->setGeometry(m.rect.left(), top, m.rect.width(), m.rect.height());
    }
}

void DockPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Only panels with a caption paint anything; others show just the autofilled background.
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const auto bevel = [&](QRect r, const QColor &topLeft, const QColor &bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    bevel(rect(), light, dark);                         // raised outer
    bevel(rect().adjusted(1, 1, -1, -1), dark, light);  // lowered inner
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, m_caption);
}
