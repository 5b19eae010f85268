#include "BenchFont.h"

#include <QFile>
#include <QFontDatabase>

namespace {

void ensureTahoma()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    for (const char *path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"})
        if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0)
            return;
}

} // namespace

QFont benchFont()
{
    ensureTahoma();
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
