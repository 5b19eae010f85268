#pragma once

#include "WindowSystem.h"

#include <QMargins>
#include <QRect>

class FrameExtents;
class QWidget;

// The window system as Qt sees it, for one top-level window.
//
// X11 keeps no placement record, so one is made from the window's state:
// show code 1/2/3 from normal/minimised/maximised, flag bit 1 when a window
// is minimised over the maximised state, minimised position -1,-1 (X11 has
// none), the maximised position as last set, and the normal rectangle as the
// outer frame around Qt's normal geometry in work-area coordinates. The frame
// is the one the window manager reports, asked for before the first showing
// so that a stored rectangle is applied as the frame it was; where it
// reports none then, the frame is taken as the assumed one (4 pixels, 23 at
// the top with the caption) for the whole run, so that saving and restoring
// give back the same window. The window is always placed by its client area.
class QtWindowSystem : public WindowSystem {
public:
    static constexpr int frameSide = 4;
    static constexpr int frameTop = 23;
    static constexpr QMargins assumedFrame() { return {frameSide, frameTop, frameSide, frameSide}; }

    QtWindowSystem(QWidget &window, FrameExtents &frames) : m_window(window), m_frames(frames) {}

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

    // Before the first showing: asks the window manager for the frame the
    // window will get.
    void prepareFirstShowing();
    // The frame counted around the window's normal client area: the one last
    // reported while the window was normal, or the assumed one.
    QMargins frame() const;
    // Places the window by its client area (in screen coordinates).
    void placeClientArea(const QRect &client);
    // Right before the first showing, and before a first state is set: the
    // window takes the place last given. A native window made early may have
    // been told another place meanwhile (the window manager's answer to the
    // frame request), and takes a place given while hidden only when shown,
    // which would drop the state.
    void settleBeforeShowing();

    bool placementApplied() const { return m_placementApplied; }
    ShowState initialShowState() const { return m_initialState; }
    void noteMaximizedBeforeMinimize(bool maximized) { m_maximizedBeforeMinimize = maximized; }

private:
    QPoint workAreaOrigin() const;

    QWidget &m_window;
    FrameExtents &m_frames;
    bool m_frameReported = false;
    QRect m_placed;
    mutable QMargins m_frame = assumedFrame();
    QPoint m_maxPosition{-frameSide, -frameSide};
    ShowState m_initialState = ShowState::Normal;
    bool m_placementApplied = false;
    bool m_maximizedBeforeMinimize = false;
};
