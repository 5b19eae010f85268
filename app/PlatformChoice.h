#pragma once

#include <QByteArray>

// Which windowing platform the bench asks the toolkit for. Wayland does not
// let a program place its own window, so the centring and the stored
// placement work only through X11: a Wayland session that also runs an X
// server for X11 programs (XWayland) is used through it. A platform the user
// chose (QT_QPA_PLATFORM) is left alone, and a Wayland session without an
// X server is used natively.
class PlatformChoice {
public: // API
    struct Session {
        QByteArray chosenPlatform; // QT_QPA_PLATFORM
        QByteArray waylandDisplay; // WAYLAND_DISPLAY
        QByteArray x11Display;     // DISPLAY
    };

    static Session currentSession();

    // The platform plug-ins to ask for, in the toolkit's list form: "xcb;wayland"
    // (X11, Wayland should X11 fail), "wayland", or empty when the toolkit's
    // own choice stands.
    static QByteArray pluginFor(const Session &session);

    // Asks for it; must run before the application object is made.
    static void apply();
};
