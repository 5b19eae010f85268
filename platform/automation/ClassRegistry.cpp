/*
 * Reads and rewrites a registry text file of "id=path" lines that maps class identifiers to module
 * paths. There is one per-user file, under the XDG config home or an override variable, and a list
 * of system files taken from XDG_CONFIG_DIRS. Every read goes through openTrusted, with owners set
 * by the registry's scope. Lookups try the user file and then each system file in order. Writes
 * run through update: create the folders, check and lock the folder, read again, apply the change,
 * then replace the file by rename.
 */
#include "ClassRegistry.h"

#include "AsciiCase.h"
#include "AutomationError.h"
#include "TrustedPath.h"
#include "platform/io/FileIo.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace automation {

namespace {

using Code = AutomationError::Code;
namespace fs = std::filesystem;

// update waits at most this long for another process's lock, trying again every 5 ms.
constexpr auto lockWait = std::chrono::seconds(10);
// Joined to the config home or to each system config folder. With XDG_CONFIG_HOME unset and
// HOME=/home/u this gives /home/u/.config/quorbelin-automation/classes.reg.
const char *const registryName = "quorbelin-automation/classes.reg";

// Uses HOME when it is set and non-empty, else the home folder in the effective user's account
// entry, else "/".
fs::path homeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir)
        return user->pw_dir;
    return "/";
}

fs::path configHome()
{
    // Only an absolute value counts. A relative or empty one falls back to the home folder's
    // .config.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    return homeFolder() / ".config";
}

// Bytes a message can show as they are; the rest become '?', so that a
// hostile name cannot break a message into lines.
std::string printable(std::string_view text)
{
    // Bytes from 0x80 up are kept, so UTF-8 names still show.
    std::string out(text);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

bool isStorablePath(const std::string &path)
{
    // A newline would end the entry's line in the file and split it, so control bytes are refused
    // here before anything is stored.
    if (path.empty() || path.front() != '/' || path.size() >= 4096)
        return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The id runs up to the first '=', so a path may itself hold '='. For example, "A.B=/m=x.so\r"
// gives ("A.B", "/m=x.so"). Lines with no '=' or with an empty id are dropped, duplicates stay in
// order, and CRLF endings are accepted.
std::vector<ClassRegistry::Entry> parse(std::string_view text)
{
    std::vector<ClassRegistry::Entry> result;
    while (!text.empty()) {
        // find gives npos on the last line when it has no newline. The min clamps that to the
        // size, and the second min keeps remove_prefix within the text.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        result.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return result;
}

// Reverses parse for entries stored through registerClasses, whose ids carry no '=' and whose
// paths carry no newline.
std::string format(const std::vector<ClassRegistry::Entry> &entries)
{
    std::string text;
    for (const auto &[id, path] : entries)
        text += id + '=' + path + '\n';
    return text;
}

// A file over maxFileSize is never parsed in part: both a failed read and an oversize file throw
// RegistryIo.
std::string readCapped(int fd, const fs::path &file)
{
    std::string text;
    switch (fileio::readAll(fd, ClassRegistry::maxFileSize, text)) {
    case fileio::ReadResult::Done:
        return text;
    case fileio::ReadResult::Failed:
        throw AutomationError(Code::RegistryIo,
                              "Не удается прочитать реестр классов " + file.string() + ": " + std::strerror(errno));
    case fileio::ReadResult::TooLarge:
        break;
    }
    throw AutomationError(Code::RegistryIo, "Реестр классов " + file.string() + " больше " +
                                                std::to_string(ClassRegistry::maxFileSize / 1024) +
                                                " КиБ: он не прочитан");
}

// Creates the missing folders of path with exactly the given mode.
void createFolders(const fs::path &path, mode_t mode)
{
    std::vector<fs::path> missing;
    // Walks upward while lstat reports ENOENT. It stops at the first part that exists or that
    // fails in any other way, and mkdir below then reports that failure; at "/" has_relative_path
    // ends the loop.
    for (fs::path p = path; p.has_relative_path(); p = p.parent_path()) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT)
            break;
        missing.push_back(p);
    }
    // Works from the outermost missing folder down, so each parent exists. EEXIST means another
    // process made the folder in between, and its mode is left alone.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0) {
            if (errno == EEXIST)
                continue;
            throw AutomationError(Code::RegistryIo,
                                  "Не удается создать папку " + it->string() + ": " + std::strerror(errno));
        }
        // mkdir took the umask off the mode; put it back.
        FileDescriptor made(::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Because of O_NOFOLLOW, a symbolic link put at that name makes the open fail instead of
        // changing the mode of what it points to.
        if (!made || ::fchmod(made.get(), mode) != 0)
            throw AutomationError(Code::RegistryIo,
                                  "Не удается задать права папки " + it->string() + ": " + std::strerror(errno));
    }
}

// Locks the folder, not the file, because each write replaces the file's inode by rename, so a
// lock on the old file would not hold off the next writer. EWOULDBLOCK and EINTR are retried until
// the deadline; the lock ends when the folder's descriptor is closed.
void lockExclusively(int folder, const fs::path &file)
{
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw AutomationError(Code::RegistryIo, "Не удается заблокировать реестр классов " + file.string() +
                                                        ": " + std::strerror(errno));
        if (std::chrono::steady_clock::now() > deadline)
            throw AutomationError(Code::RegistryIo, "Реестр классов " + file.string() +
                                                        " долго занят другим процессом: изменения не записаны");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

ClassRegistry::ClassRegistry(fs::path file, Scope scope) : m_file(std::move(file)), m_scope(scope) {}

ClassRegistry ClassRegistry::forCurrentUser() { return ClassRegistry(defaultPath()); }

// Writes go to the first system path only, while find reads all of them.
ClassRegistry ClassRegistry::systemWide() { return ClassRegistry(systemPaths().front(), Scope::System); }

fs::path ClassRegistry::defaultPath()
{
    // A non-empty QB_CLASS_REGISTRY replaces the whole path. update refuses it when it is
    // relative.
    if (const char *over = std::getenv("QB_CLASS_REGISTRY"); over && *over)
        return over;
    return configHome() / registryName;
}

std::vector<fs::path> ClassRegistry::systemPaths()
{
    std::vector<fs::path> paths;
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    // For "/opt/x:rel:/etc/xdg" this yields /opt/x/... and /etc/xdg/..., skipping "rel". A list
    // with no absolute entry falls back to /etc/xdg.
    std::string_view list = dirs && *dirs ? dirs : "/etc/xdg";
    while (!list.empty()) {
        const size_t end = std::min(list.find(':'), list.size());
        const std::string_view dir = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        if (!dir.empty() && dir.front() == '/') // relative entries are invalid: skipped
            paths.push_back(fs::path(dir) / registryName);
    }
    if (paths.empty())
        paths.push_back(fs::path("/etc/xdg") / registryName);
    return paths;
}

// The first file that holds the id wins, so a user entry overrides a system one. An error from a
// refused or unreadable file is thrown; the search does not move on to the next file.
std::optional<ClassRegistry::Found> ClassRegistry::find(const std::string &progId)
{
    const auto user = forCurrentUser();
    if (auto path = user.modulePath(progId))
        return Found{*path, user.file()};
    for (const auto &file : systemPaths()) {
        const ClassRegistry system(file, Scope::System);
        if (auto path = system.modulePath(progId))
            return Found{*path, file};
    }
    return std::nullopt;
}

std::vector<ClassRegistry::Entry> ClassRegistry::entries() const
{
    // A system registry, and every folder on its way, must belong to root alone.
    const auto owners = m_scope == Scope::System ? Owners::RootOnly : Owners::UserOrRoot;
    const auto opened = openTrusted(m_file.string(), owners, Expect::File);
    switch (opened.status) {
    case TrustedOpen::Status::Opened:
        return parse(readCapped(opened.file.get(), m_file));
    case TrustedOpen::Status::Missing:
        // A missing registry reads as empty, so the first registerClasses creates it.
        if (opened.error == ENOENT)
            return {};
        throw AutomationError(Code::RegistryIo,
                              "Не удается прочитать реестр классов " + m_file.string() + ": " + opened.reason);
    case TrustedOpen::Status::Refused:
        break;
    }
    throw AutomationError(Code::Refused, "Реестр классов " + m_file.string() + " отвергнут: " + opened.reason);
}

std::optional<std::string> ClassRegistry::modulePath(const std::string &progId) const
{
    std::optional<std::string> found;
    // Each match overwrites found, so the last matching line in the file wins. Ids are compared
    // ignoring ASCII case.
    for (const auto &[id, path] : entries())
        if (equalsIgnoringAsciiCase(id, progId))
            found = path;
    return found;
}

bool ClassRegistry::isValidProgId(std::string_view progId)
{
    // Accepts 1 to 255 bytes of printable ASCII with no space and no '=', the field separator.
    // "Excel.Application" passes; "A=B" fails.
    if (progId.empty() || progId.size() > 255)
        return false;
    for (char c : progId)
        if (c <= ' ' || c > '~' || c == '=')
            return false;
    return true;
}

void ClassRegistry::registerClasses(const std::vector<std::string> &progIds, const std::string &modulePath)
{
    // Every id and the path are checked before update runs, so one bad value leaves the file
    // untouched.
    for (const auto &id : progIds)
        if (!isValidProgId(id))
            throw AutomationError(Code::Refused, "Недопустимый идентификатор класса «" + printable(id) + "»");
    if (!isStorablePath(modulePath))
        throw AutomationError(Code::Refused, "Путь к модулю должен быть абсолютным и без управляющих символов: " +
                                                 printable(modulePath));
    update([&](std::vector<Entry> &all) {
        for (const auto &id : progIds) {
            // Dropping any entry with the same id, in any case, before appending keeps each id
            // once and moves it to the end. An id repeated in progIds ends up as a single entry.
            std::erase_if(all, [&](const Entry &e) { return equalsIgnoringAsciiCase(e.first, id); });
            all.emplace_back(id, modulePath);
        }
        return true;
    });
}

std::vector<std::string> ClassRegistry::unregisterModule(const std::vector<std::string> &modulePaths)
{
    std::vector<std::string> removed;
    update([&](std::vector<Entry> &all) {
        // Paths are compared byte for byte, unlike ids. The removed ids come back in file order.
        std::erase_if(all, [&](const Entry &e) {
            for (const auto &path : modulePaths)
                if (e.second == path) {
                    removed.push_back(e.first);
                    return true;
                }
            return false;
        });
        // Returning false when nothing matched skips the write.
        return !removed.empty();
    });
    return removed;
}

bool ClassRegistry::unregisterClass(const std::string &progId)
{
    bool removed = false;
    update([&](std::vector<Entry> &all) {
        removed = std::erase_if(all, [&](const Entry &e) { return equalsIgnoringAsciiCase(e.first, progId); }) > 0;
        return removed;
    });
    return removed;
}

// Reads the entries again under the lock, so two processes updating at once do not drop each
// other's changes. A change that returns false leaves the file as it was.
void ClassRegistry::update(const std::function<bool(std::vector<Entry> &)> &change)
{
    const bool system = m_scope == Scope::System;
    const auto owners = system ? Owners::RootOnly : Owners::UserOrRoot;
    // A system registry is readable by all; a user one is private to its owner.
    const mode_t folderMode = system ? 0755 : 0700;
    const mode_t fileMode = system ? 0644 : 0600;
    if (!m_file.is_absolute())
        throw AutomationError(Code::Refused, "Реестр классов " + m_file.string() + " отвергнут: путь не абсолютный");
    const auto folder = m_file.parent_path();
    // The folders are created before the trust check, and openTrusted then checks them like any
    // others.
    createFolders(folder, folderMode);
    const auto dir = openTrusted(folder.string(), owners, Expect::Folder);
    if (dir.status == TrustedOpen::Status::Missing)
        throw AutomationError(Code::RegistryIo, "Не удается открыть папку " + folder.string() + ": " + dir.reason);
    if (dir.status == TrustedOpen::Status::Refused)
        throw AutomationError(Code::Refused, "Реестр классов " + m_file.string() + " отвергнут: " + dir.reason);
    lockExclusively(dir.file.get(), m_file);

    auto all = entries();
    if (!change(all))
        return;
    struct stat current {};
    // A registry whose owner write bit is cleared is taken as read-only and never replaced. A
    // missing file passes this check.
    if (::stat(m_file.c_str(), &current) == 0 && !(current.st_mode & S_IWUSR))
        throw AutomationError(Code::RegistryIo,
                              "Реестр классов " + m_file.string() + " доступен только для чтения: изменения не записаны");

    // The temporary file sits in the same folder, so the rename that replaces the registry stays
    // on one file system.
    std::string temp = (folder / (m_file.filename().string() + ".XXXXXX")).string();
    FileDescriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out)
        throw AutomationError(Code::RegistryIo,
                              "Не удается записать реестр классов " + m_file.string() + ": " + std::strerror(errno));
    // The final mode is set and the content flushed to disk before the rename exposes the file.
    bool written = ::fchmod(out.get(), fileMode) == 0 && fileio::writeAll(out.get(), format(all)) && ::fsync(out.get()) == 0;
    int error = written ? 0 : errno;
    // A close error counts only when the earlier steps succeeded, so the first errno is the one
    // reported.
    if (::close(out.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temp.c_str(), m_file.c_str()) != 0) {
        written = false;
        error = errno;
    }
    // On any failure the temporary file is removed and the old registry stays as it was.
    if (!written) {
        ::unlink(temp.c_str());
        throw AutomationError(Code::RegistryIo,
                              "Не удается записать реестр классов " + m_file.string() + ": " + std::strerror(error));
    }
    ::fsync(dir.file.get());
}

} // namespace automation
