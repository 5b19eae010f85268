/*
 * Builds the pane-button pictures from 16 text rows with one letter per pixel, turning each letter
 * map into a paletted 16 x 16 image. It also draws the lone-CR mark with straight one-pixel lines.
 */
#include "Glyphs.h"

#include <QHash>
#include <QPainter>
#include <cmath>

namespace glyphs {

namespace {

using Rows = std::array<const char *, 16>;

// Each letter of the rows names a palette colour.
QImage drawn(const Rows &rows, const QHash<char, QRgb> &colours)
{
    // Each row must hold at least 16 characters. The palette entries that no letter uses stay
    // black.
    QImage image(16, 16, QImage::Format_Indexed8);
    QList<QRgb> table(256, qRgb(0, 0, 0));
    QHash<char, int> index;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        // index.size() before the insert is the next free index, so letters get 0, 1, 2 and so on,
        // in the hash's iteration order.
        index.insert(it.key(), static_cast<int>(index.size()));
        table[index.value(it.key())] = it.value();
    }
    image.setColorTable(table);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, static_cast<uint>(index.value(rows[y][x])));
    return image;
}

} // namespace

QImage loadGlyph()
{
    static const Rows rows = {
        "WWWWWWWWWWWWWWWW",
        "WWWWWWWWWWWWWWWW",
        "WOOOOWWWWWWWWWWW",
        "OYYYYOWWWWWWWWWW",
        "OYYYYYOOOOOOOWWW",
        "OYPYYYYYYYYYYOWW",
        "OYPYYYYYYYYYYOKW",
        "OYPYOOOOOOOOOOOO",
        "OYPOYYYYYYYYYYOK",
        "OYOYYYYYYYYYYCOK",
        "OYOYYYYYYYYYCOKW",
        "OOYYYYYYYYYCCOKW",
        "OOYYYYYYYYCCOKWW",
        "OOOOOOOOOOOOOKWW",
        "WKKKKKKKKKKKKKWW",
        "WWWWWWWWWWWWWWWW",
    };
    // The bottom-left letter is W, so white is the colour GlyphButton makes transparent. In
    // clearGlyph it is R, so red is transparent there.
    return drawn(rows, {{'W', qRgb(255, 255, 255)},
                        {'O', qRgb(128, 128, 0)},
                        {'Y', qRgb(255, 255, 160)},
                        {'C', qRgb(204, 153, 0)},
                        {'P', qRgb(255, 200, 200)},
                        {'K', qRgb(0, 0, 0)}});
}

QImage clearGlyph()
{
    static const Rows rows = {
        "DDRRRDDRRRRRRRRR",
        "RDDRDDGRRRRRRRRR",
        "RRDDDGRRRRRRRRRR",
        "RRDDDGRRRRRRRRRR",
        "RDDGDDKKKKKKKKKR",
        "DDGRGDDWWWWWWWKR",
        "DGRRRGDWWWWWWWKR",
        "RRRRKWWKKKKKWWKR",
        "RRRRKWWWWWWWWWKR",
        "RRRRKWWKKKKKWWKR",
        "RRRRKWWWWWWWWWKR",
        "RRRRKWWKKKKKWWKR",
        "RRRRKWWWWWWWWWKR",
        "RRRRKWWWWWWWWWKR",
        "RRRRKKKKKKKKKKKR",
        "RRRRRRRRRRRRRRRR",
    };
    return drawn(rows, {{'R', qRgb(255, 0, 0)},
                        {'D', qRgb(128, 0, 0)},
                        {'G', qRgb(128, 128, 128)},
                        {'W', qRgb(255, 255, 255)},
                        {'K', qRgb(0, 0, 0)}});
}

void drawLoneCrMark(QPainter &painter, const QRectF &cell, const QColor &background, const QColor &ink)
{
    // Horizontally the cell is rounded outward to whole pixels, vertically inward. A cell from
    // 10.5 to 17.2 across and 2.3 to 14.8 down gives left 10, right 18, top 3 and height 11. A
    // cell narrower than 4 or lower than 6 gets nothing drawn, not even its background.
    const int left = int(std::floor(cell.left()));
    const int right = int(std::ceil(cell.right())); // the first column past the cell
    const int top = int(std::ceil(cell.top()));
    const int height = int(std::floor(cell.bottom())) - top;
    if (right - left < 4 || height < 6)
        return;
    painter.save();
    // Antialiasing is off, so one-pixel lines stay on whole pixels. save() and restore() give the
    // caller back its pen and hints.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(left, top, right - left, height), background);
    painter.setPen(QPen(ink, 1));
    // The arrow: down from the upper quarter on the right, then left along
    // the middle to a head; in whole pixels, so that it stays sharp.
    const int x0 = left + 1, x1 = right - 2;
    // For the example cell, x0 is 11, x1 is 16, y0 is 3 + 2 = 5 and y1 is 3 + 6 = 9, since 11 * 3
    // / 5 truncates to 6.
    const int y0 = top + height / 4, y1 = top + height * 3 / 5;
    painter.drawLine(x1, y0, x1, y1);
    painter.drawLine(x1, y1, x0, y1);
    // The head is two diagonals of two pixels each, going up and down to the right from the tip at
    // (x0, y1).
    painter.drawLine(x0, y1, x0 + 2, y1 - 2);
    painter.drawLine(x0, y1, x0 + 2, y1 + 2);
    painter.restore();
}

} // namespace glyphs
