#include "Glyphs.h"

#include <QHash>

namespace glyphs {

namespace {

using Rows = std::array<const char *, 16>;

// Each letter of the rows names a palette colour.
QImage drawn(const Rows &rows, const QHash<char, QRgb> &colours)
{
    QImage image(16, 16, QImage::Format_Indexed8);
    QList<QRgb> table(256, qRgb(0, 0, 0));
    QHash<char, int> index;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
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

} // namespace glyphs
