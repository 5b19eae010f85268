#include "DesktopIntegration.h"

#include "PlatformChoice.h"
#include "platform/window/QtWindowSystem.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <string>
#include <strings.h>

#ifndef QB_VERSION
#error "QB_VERSION must be the project's version"
#endif

void DesktopIntegration::beforeApplication() { PlatformChoice::apply(); }

DesktopIntegration::DesktopIntegration()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(name));
    QCoreApplication::setApplicationVersion(QStringLiteral(QB_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(name));
    useUtf8CharacterSet();
    loadToolkitTranslation();
    if (!QtWindowSystem::platformAllowsWindowPlacement())
        notePlacementLeftToCompositor();
}

// The toolkit takes the C library's multibyte text for UTF-8 whatever the
// locale, but leaves the C library in the locale the environment gives. In
// the POSIX locale (a session, a service or a test harness that sets none)
// the X library then writes the window's title for older tools and window
// managers (WM_NAME) as UTF-8 bytes taken for Latin-1 letters, so that
// nothing finds the window by its Russian title, and keyboard composition
// looks for the wrong table. Where the character set is not UTF-8, the
// character category (LC_CTYPE) becomes the UTF-8 form of the same language,
// or C.UTF-8, always there on Debian; the other categories stay. The X
// library converts with the category current at each call, so this may
// follow the application object that opened the display.
void DesktopIntegration::useUtf8CharacterSet()
{
    const char *codeset = nl_langinfo(CODESET);
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0)
        return;
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    std::string language = current ? current : "C";
    language = language.substr(0, language.find_first_of(".@")); // the character set and variant go
    if (!std::setlocale(LC_CTYPE, (language + ".UTF-8").c_str()))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

void DesktopIntegration::loadToolkitTranslation()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!m_toolkitTexts.load(QStringLiteral("qtbase_ru"), folder)) {
        std::fprintf(stderr, "%s: нет перевода Qt qtbase_ru.qm в %s, стандартные диалоги будут на английском\n", name,
                     qUtf8Printable(folder));
        return;
    }
    QCoreApplication::installTranslator(&m_toolkitTexts);
}

void DesktopIntegration::notePlacementLeftToCompositor()
{
    std::fprintf(stderr, "%s: сеанс Wayland без XWayland: место окна выбирает композитор, "
                         "сохранённое положение окна остаётся прежним\n", name);
}
