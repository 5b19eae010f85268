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
    // The family list as it is: hasFamily() would first ask the font system
    // what the name stands for, which costs a good part of start-up.
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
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
