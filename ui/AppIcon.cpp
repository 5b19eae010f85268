/*
 * Paints the icon into transparent images of 16, 32 and 48 pixels and collects them in one QIcon,
 * so the toolkit can pick the nearest size for each use. Every shape is a fraction of the size, so
 * at 48 pixels the corner radius is 8 and the white bar spans 9.6 to 38.4.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap drawn(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x5f, 0x9f));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(size / 5.0, size * 2 / 5.0, size * 3 / 5.0, size / 5.0));
    QPainterPath arrow;
    arrow.moveTo(size * 3 / 5.0, size / 5.0);
    arrow.lineTo(size * 9 / 10.0, size / 2.0);
    arrow.lineTo(size * 3 / 5.0, size * 4 / 5.0);
    arrow.closeSubpath();
    p.setBrush(QColor(0xff, 0xd2, 0x4a));
    p.drawPath(arrow);
    return QPixmap::fromImage(image);
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(drawn(size));
    return icon;
}
