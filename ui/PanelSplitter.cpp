/*
 * Resizes the column docked before the bar by dragging. A press records the pointer and both
 * column widths, and each move recomputes the width from those start values and hands it to the
 * host. Release applies the last position and ends the drag.
 */
#include "PanelSplitter.h"

#include "DockPanel.h"

#include <QMouseEvent>
#include <QPainter>

PanelSplitter::PanelSplitter(const QString &name, DockPanel &host, QWidget &before, QWidget &after, int minBefore,
                             int minAfter)
    : QWidget(&host), m_host(host), m_before(before), m_after(after), m_minBefore(minBefore), m_minAfter(minAfter)
{
    setObjectName(name);
    setAccessibleName(QStringLiteral("Разделитель колонок"));
    setCursor(Qt::SplitHCursor);
}

void PanelSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_startX = qRound64(event->globalPosition().x());
    m_startWidth = m_before.width(); // as shown: a stored width may be wider than the room
    m_startAfterWidth = m_after.width();
}

void PanelSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // Example: start width 200, after width 300, minAfter 100 gives widest 400. Moving +250 wants
    // 450, clamped to 400. Moving -250 wants -50, raised to minBefore. Because max is applied
    // last, minBefore wins if the two limits conflict.
    const qint64 wanted = qint64(m_startWidth) + qRound64(event->globalPosition().x()) - m_startX;
    const qint64 widest = qint64(m_startWidth) + m_startAfterWidth - m_minAfter;
    m_host.setDockedSize(&m_before, static_cast<int>(std::max<qint64>(m_minBefore, std::min(wanted, widest))));
}

void PanelSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    // The release position is applied first; with no drag under way this returns at once.
    mouseMoveEvent(event);
    m_dragging = false;
}

void PanelSplitter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}
