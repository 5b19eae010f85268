#include "QtWindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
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

WindowPlacement QtWindowSystem::placement() const
{
    WindowPlacement p;
    p.showCmd = m_window.isMinimized() ? 2 : m_window.isMaximized() ? 3 : 1;
    p.flags = m_window.isMinimized() && m_maximizedBeforeMinimize ? 2 : 0;
    p.maxPosition = m_maxPosition;
    const QRect client = m_window.normalGeometry().isValid() ? m_window.normalGeometry() : m_window.geometry();
    const QPoint origin = workAreaOrigin();
    p.normal = {client.left() - frameSide - origin.x(), client.top() - frameTop - origin.y(),
                client.left() + client.width() + frameSide - origin.x(),
                client.top() + client.height() + frameSide - origin.y()};
    return p;
}

void QtWindowSystem::setPlacement(const WindowPlacement &placement)
{
    const QPoint origin = workAreaOrigin();
    const auto &r = placement.normal;
    m_window.setGeometry(r.left + frameSide + origin.x(), r.top + frameTop + origin.y(),
                         r.right - r.left - 2 * frameSide, r.bottom - r.top - frameTop - frameSide);
    m_maxPosition = placement.maxPosition;
    m_maximizedBeforeMinimize = (placement.flags & 2) != 0;
    m_placementApplied = true;
}
