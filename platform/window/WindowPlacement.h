#pragma once

#include <QPoint>

// A window's placement record: show code (1 normal, 2 minimised, 3
// maximised), flags (bit 0: use the minimised position, bit 1: a minimised
// window is restored to maximised), the minimised and maximised positions
// and the normal (restored) outer rectangle in work-area coordinates, with
// right and bottom exclusive.
struct WindowPlacement {
    struct Rect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool operator==(const Rect &) const = default;
    };

    int showCmd = 1;
    int flags = 0;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    Rect normal;

    bool operator==(const WindowPlacement &) const = default;
};
