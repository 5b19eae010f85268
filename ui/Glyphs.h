#pragma once

#include <QImage>

class QColor;
class QPainter;
class QRectF;

// The pictures of the pane buttons: 16 x 16 pixels, 8 bits per pixel with a
// 256-colour palette. The colour of the bottom-left pixel is the one drawn
// transparent.
namespace glyphs {

QImage loadGlyph();  // an open file folder
QImage clearGlyph(); // a sheet of text struck through by a red X

// The mark a text pane shows for a CR outside a CR LF pair, drawn into the
// character cell of the mark character (which no font of the window has): a
// return arrow, in `ink` over `background`, which fills the cell.
void drawLoneCrMark(QPainter &painter, const QRectF &cell, const QColor &background, const QColor &ink);

} // namespace glyphs
