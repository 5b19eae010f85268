#pragma once

#include "FrameExtents.h"

// Frame extents on X11, from the _NET_FRAME_EXTENTS property the window
// manager sets on a client window; before the first showing they are asked
// for with a _NET_REQUEST_FRAME_EXTENTS message, where the window manager
// says it supports one, and the answer is awaited for at most a second. On
// other window systems nothing is reported.
class X11FrameExtents : public FrameExtents {
public:
    std::optional<QMargins> askBeforeShowing(QWidget &window) override;
    std::optional<QMargins> reported(const QWidget &window) const override;
};
