#pragma once

#include "WindowPlacement.h"

#include <QSize>

// What the form-state store needs to know of the window system and of the
// main window's place in it.
class WindowSystem {
public:
    // MinimizedRestoresMaximized: minimised, and maximised when the operator
    // brings it back (flag bit 1 of the placement record).
    enum class ShowState { Normal, Minimized, Maximized, MinimizedRestoresMaximized };

    virtual ~WindowSystem() = default;

    // Facts of the screen.
    virtual QSize virtualDesktopSize() const = 0; // the rectangle spanning all monitors
    virtual int logicalDpi() const = 0;
    virtual QSize sizingFrame() const = 0;
    virtual bool isOnMonitor(QPoint point) const = 0;
    virtual bool isApplicationMinimized() const = 0;
    // Whether the program may place its own window; a Wayland compositor
    // places windows itself, and then placement numbers mean nothing.
    virtual bool allowsWindowPlacement() const = 0;

    // The main window.
    virtual WindowPlacement placement() const = 0;
    // Takes the record without showing the window; the window is then no
    // longer centred at its first showing.
    virtual void setPlacement(const WindowPlacement &placement) = 0;
    virtual void setMaximizedPosition(QPoint position) = 0;
    // The state the window takes at its first showing.
    virtual void setInitialShowState(ShowState state) = 0;
};
