#pragma once

#include <QTranslator>

// What makes the bench behave like any other program on a Linux desktop.
// Before the application object exists: the windowing platform
// (PlatformChoice). While it lives: the program's name, version and desktop
// entry, so that docks and window managers match its window to the entry and
// its icon; the toolkit's own texts (stock dialogs, context menus) in
// Russian whatever the user's locale; the C library's character set UTF-8,
// as the toolkit takes it; and one line on standard error when the window
// system places the window itself.
class DesktopIntegration {
public: // API
    static constexpr const char *name = "quorbelin-test"; // executable, desktop entry and icon

    static void beforeApplication();

    DesktopIntegration(); // needs the application object
    DesktopIntegration(const DesktopIntegration &) = delete;
    DesktopIntegration &operator=(const DesktopIntegration &) = delete;

private: // steps
    static void useUtf8CharacterSet();
    void loadToolkitTranslation();
    static void notePlacementLeftToCompositor();

private: // state
    QTranslator m_toolkitTexts;
};
