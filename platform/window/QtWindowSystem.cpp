#include "QtWindowSystem.h"

#include "FrameExtents.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdint>

QSize QtWindowSystem::virtualDesktopSize() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry().size() : QSize();
}

int QtWindowSystem::logicalDpi() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

bool QtWindowSystem::isOnMonitor(QPoint point) const
{
    // A stored point near the 32-bit limits must not overflow on its way to
    // screen coordinates; such a point is on no monitor.
    const QPoint origin = workAreaOrigin();
    const int64_t x = int64_t{point.x()} + origin.x();
    const int64_t y = int64_t{point.y()} + origin.y();
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return false;
    return QGuiApplication::screenAt(QPoint(static_cast<int>(x), static_cast<int>(y))) != nullptr;
}

bool QtWindowSystem::isApplicationMinimized() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationHidden;
}

bool QtWindowSystem::platformAllowsWindowPlacement()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QPoint QtWindowSystem::workAreaOrigin() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().topLeft() : QPoint();
}

void QtWindowSystem::prepareFirstShowing()
{
    if (const auto asked = m_frames.askBeforeShowing(m_window)) {
        m_frame = *asked;
        m_frameReported = true;
    }
}

QMargins QtWindowSystem::frame() const
{
    // A maximised window may have another frame (or none): only a normal one
    // shows the frame its normal rectangle has.
    if (m_frameReported && m_window.isVisible() && m_window.windowState() == Qt::WindowNoState)
        if (const auto now = m_frames.reported(m_window))
            m_frame = *now;
    return m_frame;
}

void QtWindowSystem::placeClientArea(const QRect &client)
{
    m_window.setGeometry(client);
    m_placed = m_window.geometry(); // as the window's limits leave it
}

void QtWindowSystem::settleBeforeShowing()
{
    if (!m_placed.isValid())
        return;
    m_window.setGeometry(m_placed);
    if (QWindow *native = m_window.windowHandle())
        native->setGeometry(m_placed);
}

WindowPlacement QtWindowSystem::placement() const
{
    WindowPlacement p;
    p.showCmd = m_window.isMinimized() ? 2 : m_window.isMaximized() ? 3 : 1;
    // A window minimised from maximised, or started so, keeps the maximised
    // state under the minimised one.
    p.flags = m_window.isMinimized() && (m_window.isMaximized() || m_maximizedBeforeMinimize) ? 2 : 0;
    p.maxPosition = m_maxPosition;
    const QRect client = m_window.normalGeometry().isValid() ? m_window.normalGeometry() : m_window.geometry();
    const QRect outer = client.marginsAdded(frame()).translated(-workAreaOrigin());
    p.normal = {outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
    return p;
}

void QtWindowSystem::setPlacement(const WindowPlacement &placement)
{
    const QPoint origin = workAreaOrigin();
    const auto &r = placement.normal;
    const QMargins f = frame();
    placeClientArea(QRect(r.left + f.left() + origin.x(), r.top + f.top() + origin.y(),
                          r.right - r.left - f.left() - f.right(), r.bottom - r.top - f.top() - f.bottom()));
    m_maxPosition = placement.maxPosition;
    m_maximizedBeforeMinimize = (placement.flags & 2) != 0;
    m_placementApplied = true;
}
