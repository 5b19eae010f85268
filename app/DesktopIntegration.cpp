#include "DesktopIntegration.h"

#include "PlatformChoice.h"
#include "platform/window/QtWindowSystem.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <cstdio>

#ifndef QB_VERSION
#error "QB_VERSION must be the project's version"
#endif

void DesktopIntegration::beforeApplication() { PlatformChoice::apply(); }

DesktopIntegration::DesktopIntegration()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(name));
    QCoreApplication::setApplicationVersion(QStringLiteral(QB_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(name));
    loadToolkitTranslation();
    if (!QtWindowSystem::platformAllowsWindowPlacement())
        notePlacementLeftToCompositor();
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
