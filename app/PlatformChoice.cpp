/*
 * Turns the session's environment into a platform request: apply reads the three variables,
 * pluginFor decides, and only a non-empty answer is written to QT_QPA_PLATFORM.
 */
#include "PlatformChoice.h"

#include <QtGlobal>

PlatformChoice::Session PlatformChoice::currentSession()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY")};
}

QByteArray PlatformChoice::pluginFor(const Session &session)
{
    // A user's own choice, or no Wayland display at all, leaves the toolkit's default.
    if (!session.chosenPlatform.isEmpty() || session.waylandDisplay.isEmpty())
        return {};
    // X11 first; should its display not answer, Wayland after all.
    return session.x11Display.isEmpty() ? QByteArray("wayland") : QByteArray("xcb;wayland");
}

void PlatformChoice::apply()
{
    const QByteArray plugin = pluginFor(currentSession());
    if (!plugin.isEmpty())
        qputenv("QT_QPA_PLATFORM", plugin);
}
