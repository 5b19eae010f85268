/*
 * Checks that both glyph images are 16 x 16 indexed bitmaps with a 256-colour palette, that the
 * bottom-left pixel is each image's transparent colour, and that more than 40 pixels differ from
 * that colour.
 */
#include "ui/Glyphs.h"

#include <gtest/gtest.h>

namespace {

TEST(Glyphs, SixteenSquarePaletteBitmapsWithTheirTransparentColour)
{
    const std::pair<QImage, QRgb> glyphs[] = {{glyphs::loadGlyph(), qRgb(255, 255, 255)},
                                             {glyphs::clearGlyph(), qRgb(255, 0, 0)}};
    for (const auto &[image, transparent] : glyphs) {
        EXPECT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(image.format(), QImage::Format_Indexed8);
        EXPECT_EQ(image.colorCount(), 256);
        // (0, 15) is the bottom-left corner.
        EXPECT_EQ(image.pixel(0, 15), transparent);
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += image.pixel(x, y) != transparent;
        EXPECT_GT(opaque, 40) << "a picture, not an empty square";
    }
}

} // namespace
