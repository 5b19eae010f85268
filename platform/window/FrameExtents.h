#pragma once

#include <QMargins>
#include <optional>

class QWidget;

// What the window manager says of the frame it draws around a top-level
// window: the widths of its left, top, right and bottom parts, in the
// window's own (device-independent) pixels. nullopt where it says nothing:
// no window manager, one that does not report frames, or a window system
// with no such report.
class FrameExtents {
public:
    virtual ~FrameExtents() = default;

    // The frame the window manager will give the window, asked before the
    // window is first shown. Where it can be asked, the window's native
    // window exists afterwards (and is then placed by its client area).
    virtual std::optional<QMargins> askBeforeShowing(QWidget &window) = 0;
    // The frame around the window as the window manager reports it now.
    virtual std::optional<QMargins> reported(const QWidget &window) const = 0;
};
