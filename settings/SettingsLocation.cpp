/*
 * Picks the folder that holds the settings file. forThisProgram gathers the facts once: the
 * executable's folder, the install bin folder when one was compiled in, $XDG_CONFIG_HOME and a
 * home folder. choose then tries them in a fixed order. A file already beside the executable wins.
 * Next comes a writable folder that is not the install folder, then the per-user folder. If no
 * per-user folder can be worked out, the executable's folder is used anyway. makePerUserDirectory
 * creates a chosen per-user folder, with each new level at mode 0700.
 */
#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString accountHome()
{
    // If the entry needs more than these 16384 bytes, getpwuid_r fails and the home folder is left
    // empty.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    // A failed lookup, a missing account or a null pw_dir all give an empty string.
    // perUserDirectory then finds no absolute base and returns nothing.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

bool mayWriteIn(const QString &directory)
{
    // AT_EACCESS checks with the effective ids. Both write and search permission are needed to
    // create a file inside the folder.
    return ::faccessat(AT_FDCWD, QFile::encodeName(directory).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// "Is there" is anything but "no such file": a file there that cannot be
// looked at is still the file to use, and its load then says why.
bool standsThere(const QString &path)
{
    struct stat st {};
    // errno is read only when lstat failed. lstat counts a dangling symlink as present, and an
    // EACCES also counts as a file there.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

} // namespace

SettingsLocation SettingsLocation::forThisProgram()
{
    SettingsLocation facts;
    facts.executableDirectory = QCoreApplication::applicationDirPath();
#ifdef QB_INSTALL_BINDIR
    facts.installedBinDirectory = QStringLiteral(QB_INSTALL_BINDIR);
#endif
    facts.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    facts.home = qEnvironmentVariable("HOME");
    // An unset or empty $HOME falls back to the account's entry.
    if (facts.home.isEmpty())
        facts.home = accountHome();
    return facts;
}

SettingsLocation::Choice SettingsLocation::choose(const QString &fileName) const
{
    if (standsThere(QDir(executableDirectory).filePath(fileName)))
        return {executableDirectory, false};
    // An installed build goes per user even when root could write its folder.
    if (!isInstalledBinDirectory() && mayWriteIn(executableDirectory))
        return {executableDirectory, false};
    const QString perUser = perUserDirectory();
    // With no usable per-user folder, the executable's folder is the last resort, writable or not.
    if (perUser.isEmpty())
        return {executableDirectory, false};
    return {perUser, true};
}

// As the XDG base directories have it, a relative $XDG_CONFIG_HOME is not to
// be used.
QString SettingsLocation::perUserDirectory() const
{
    QString base = configHome;
    if (!QDir::isAbsolutePath(base))
        base = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.config") : QString();
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QStringLiteral("/quorbelin-test"));
}

bool SettingsLocation::isInstalledBinDirectory() const
{
    if (installedBinDirectory.isEmpty())
        return false;
    // canonicalFilePath is empty for a path that does not exist, so a missing install folder never
    // matches. Symlinks on either side are resolved before comparing.
    const QString installed = QFileInfo(installedBinDirectory).canonicalFilePath();
    return !installed.isEmpty() && installed == QFileInfo(executableDirectory).canonicalFilePath();
}

bool SettingsLocation::makePerUserDirectory(const QString &directory)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(directory));
    // Each prefix ending before a '/' or at the end is created in turn. For /a/b that means mkdir
    // /a and then /a/b.
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        // An existing level is accepted and keeps its mode, whatever it is. Only new levels get
        // 0700.
        if (::mkdir(path.left(end).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // stat follows symlinks, so a link to a directory passes. A plain file at the path passes
    // mkdir through EEXIST and is caught here.
    if (::stat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}
