#pragma once

#include "platform/window/WindowSystem.h"

#include <QRect>

// A screen of the test's own: one monitor, 96 dpi, a 4-pixel sizing frame,
// and a window standing centred at its design size, never minimised.
class FakeWindowSystem : public WindowSystem {
public:
    QSize desktop{1920, 1080};
    int dpi = 96;
    QRect monitor{0, 0, 1920, 1080};
    bool appMinimized = false;
    bool placementAllowed = true;
    WindowPlacement record{1, 0, {-1, -1}, {-1, -1}, {560, 240, 1360, 840}};
    bool applied = false;
    ShowState initialState = ShowState::Normal;

    QSize virtualDesktopSize() const override { return desktop; }
    int logicalDpi() const override { return dpi; }
    QSize sizingFrame() const override { return {4, 4}; }
    bool isOnMonitor(QPoint p) const override { return monitor.contains(p); }
    bool isApplicationMinimized() const override { return appMinimized; }
    bool allowsWindowPlacement() const override { return placementAllowed; }
    WindowPlacement placement() const override { return record; }
    void setPlacement(const WindowPlacement &p) override
    {
        record = p;
        applied = true;
    }
    void setMaximizedPosition(QPoint p) override { record.maxPosition = p; }
    void setInitialShowState(ShowState s) override { initialState = s; }
};
