#pragma once

#include "WindowSystem.h"

class QWidget;

// The window system as Qt sees it, for one top-level window.
//
// X11 keeps no placement record, so one is made from the window's state:
// show code 1/2/3 from normal/minimised/maximised, flag bit 1 when a window
// minimised from maximised, minimised position -1,-1 (X11 has none), the
// maximised position as last set, and the normal rectangle as the outer
// frame around Qt's normal geometry in work-area coordinates. The frame is
// taken as the nominal one (4 pixels, 23 at the top with the caption)
// whatever the window manager draws, so that saving and restoring give back
// the same client rectangle.
class QtWindowSystem : public WindowSystem {
public:
    static constexpr int frameSide = 4;
    static constexpr int frameTop = 23;

    explicit QtWindowSystem(QWidget &window) : m_window(window) {}

    QSize virtualDesktopSize() const override;
    int logicalDpi() const override;
    QSize sizingFrame() const override { return {frameSide, frameSide}; }
    bool isOnMonitor(QPoint point) const override;
    bool isApplicationMinimized() const override;
    bool allowsWindowPlacement() const override { return platformAllowsWindowPlacement(); }
    // The same fact for the running application's platform (native Wayland
    // does not allow it).
    static bool platformAllowsWindowPlacement();

    WindowPlacement placement() const override;
    void setPlacement(const WindowPlacement &placement) override;
    void setMaximizedPosition(QPoint position) override { m_maxPosition = position; }
    void setInitialShowState(ShowState state) override { m_initialState = state; }

    bool placementApplied() const { return m_placementApplied; }
    ShowState initialShowState() const { return m_initialState; }
    void noteMaximizedBeforeMinimize(bool maximized) { m_maximizedBeforeMinimize = maximized; }

private:
    QPoint workAreaOrigin() const;

    QWidget &m_window;
    QPoint m_maxPosition{-frameSide, -frameSide};
    ShowState m_initialState = ShowState::Normal;
    bool m_placementApplied = false;
    bool m_maximizedBeforeMinimize = false;
};
