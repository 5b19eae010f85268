#pragma once

#include <QImage>

// The pictures of the pane buttons: 16 x 16 pixels, 8 bits per pixel with a
// 256-colour palette. The colour of the bottom-left pixel is the one drawn
// transparent.
namespace glyphs {

QImage loadGlyph();  // an open file folder
QImage clearGlyph(); // a sheet of text struck through by a red X

} // namespace glyphs
