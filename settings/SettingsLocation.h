#pragma once

#include <QString>

// Where the settings file lives.
//
// Beside the executable when the file is already there, or when this user
// may write that folder (portable use). Otherwise in this user's
// configuration folder, $XDG_CONFIG_HOME/quorbelin-test, by default
// ~/.config/quorbelin-test, made (mode 0700) when the file is first written.
// An executable in the folder it was installed to keeps its settings per
// user even where it could write beside itself (root can write /usr/bin),
// unless the file already stands beside it.
class SettingsLocation {
public: // API
    struct Choice {
        QString directory;
        bool perUser = false;
    };

    // The facts the choice is made from.
    QString executableDirectory;
    QString installedBinDirectory; // empty: not an installed build
    QString configHome;            // $XDG_CONFIG_HOME as set, may be empty
    QString home;                  // $HOME, or the account's home folder

    // The facts of the running program and its environment.
    static SettingsLocation forThisProgram();

    Choice choose(const QString &fileName) const;

    // Makes the folder and any missing parents, each 0700; true when it
    // stands (errno says why not).
    static bool makePerUserDirectory(const QString &directory);

private: // steps
    QString perUserDirectory() const;
    bool isInstalledBinDirectory() const;
};
