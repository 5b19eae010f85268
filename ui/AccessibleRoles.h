#pragma once

// Roles a screen reader should announce for the window's own kinds of
// widget, where the toolkit would take them for mere groupings: the main
// window is a window, a pane header a heading, a spin field a spin box, the
// splitter a separator.
// Installing twice is harmless.
namespace accessibleroles {

void install();

} // namespace accessibleroles
