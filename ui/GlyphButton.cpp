/*
 * Builds an icon-only tool button from an image, masking out every pixel that has the colour of
 * the image's bottom-left pixel.
 */
#include "GlyphButton.h"

#include <QBitmap>

GlyphButton::GlyphButton(const QString &name, const QImage &glyph, QWidget *parent) : QToolButton(parent)
{
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    QPixmap picture = QPixmap::fromImage(glyph);
    const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
    // The image is converted to RGB32 first, so the mask compares plain colour values even when
    // the glyph is paletted.
    picture.setMask(QBitmap::fromImage(glyph.convertToFormat(QImage::Format_RGB32).createMaskFromColor(transparent, Qt::MaskInColor)));
    setIcon(QIcon(picture));
    setIconSize(glyph.size());
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void GlyphButton::setDescription(const QString &text)
{
    setAccessibleName(text);
    setToolTip(text);
}
