/*
 * Reads and rewrites class registry files and finds which module serves a class. Lookups go
 * through sharedEntries, which returns a process-wide kept copy while its PathSnapshot reports no
 * change, and otherwise opens the file with openTrusted and parses it; the kept copies are shared
 * by every instance under one mutex. Changes go through update, which reads the entries by
 * io::FileReplacement, lets a callback edit them, and writes the whole file back only when the
 * callback returns true. find tries the per-user registry first, then each system-wide one in the
 * order systemPaths gives.
 */
#include "ClassRegistry.h"

#include "platform/module-kit/AsciiCase.h"
#include "AutomationError.h"
#include "PathSnapshot.h"
#include "TrustedPath.h"
#include "platform/io/FileReplacement.h"
#include "platform/text/OneLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace automation {

namespace {

using Code = AutomationError::Code;
namespace fs = std::filesystem;

// Passed to io::FileReplacement as options.lockWait by every update.
constexpr auto lockWait = std::chrono::seconds(10);
const char *const registryName = "quorbelin-automation/classes.reg";

// Falls back from a non-empty HOME to the effective user's password entry and then to "/", so a
// path can always be built.
fs::path homeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir)
        return user->pw_dir;
    return "/";
}

// XDG_CONFIG_HOME counts only when it starts with '/'; an empty or relative value falls back to
// .config in the home folder.
fs::path configHome()
{
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    return homeFolder() / ".config";
}

// A module path must be absolute, under 4096 bytes, and left as it is by text::oneLine;
// registerClasses refuses any other before the file is touched.
bool isStorablePath(const std::string &path)
{
    return !path.empty() && path.front() == '/' && path.size() < 4096 && text::oneLine(path) == path;
}

// Splits on LF and drops one CR before it, so CR LF files read the same, and a last line with no
// LF is still read. Lines with no '=' or starting with '=' are skipped. The id ends at the first
// '=', so "A=/m=x" gives id A and path "/m=x".
std::vector<ClassRegistry::Entry> parse(std::string_view text)
{
    std::vector<ClassRegistry::Entry> result;
    while (!text.empty()) {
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

// Writes each entry as id=path followed by LF, so a CR LF file that update rewrites comes back
// with LF line ends only.
std::string format(const std::vector<ClassRegistry::Entry> &entries)
{
    std::string text;
    for (const auto &[id, path] : entries)
        text += id + '=' + path + '\n';
    return text;
}

// Refused and NotRegular reads become Refused errors, and every other failed status becomes a
// RegistryIo error; the file name passes through text::oneLine first.
[[noreturn]] void throwUnread(const io::ReadResult &read, const fs::path &file)
{
    const std::string name = text::oneLine(file.string());
    switch (read.status) {
    case io::ReadResult::Status::Refused:
    case io::ReadResult::Status::NotRegular:
        throw AutomationError(Code::Refused, "Реестр классов " + name + " отвергнут: " + read.why());
    default:
        throw AutomationError(Code::RegistryIo, "Не удается прочитать реестр классов " + name + ": " + read.why());
    }
}

// The entries of what was read; none for a file that is not there.
std::vector<ClassRegistry::Entry> entriesOf(const io::ReadResult &read, const fs::path &file)
{
    if (read.status == io::ReadResult::Status::Missing)
        return {};
    // A missing file has already returned an empty list, so only a real failure reaches the throw.
    if (!read)
        throwUnread(read, file);
    return parse(read.bytes);
}

// Only a Refused status maps to a Refused error; LeftAlone, which update builds for a
// write-protected file, and every other failure become RegistryIo.
[[noreturn]] void throwUnwritten(const io::FileReplacement::Result &result, const std::string &name)
{
    if (result.status == io::FileReplacement::Status::Refused)
        throw AutomationError(Code::Refused, "Реестр классов " + name + " отвергнут: " + result.why());
    throw AutomationError(Code::RegistryIo, "Не удается записать реестр классов " + name + ": " + result.why());
}

// Registries read, kept while nothing on their way changes (PathSnapshot).
// Only what was read whole, or found missing, is kept: a failure is met
// again at the next look, so a passing one does not stay.
struct Kept {
    PathSnapshot snapshot;
    std::shared_ptr<const std::vector<ClassRegistry::Entry>> entries;
};
// Once eight are kept, a new key evicts the map's smallest key (by path text, then scope), not the
// oldest one.
constexpr size_t mostKept = 8;
std::mutex keptMutex;
// Keyed by the path as given plus the scope, so one file read both as a user and as a system
// registry is kept twice, each copy read under its own owner rules.
std::map<std::pair<std::string, int>, Kept> kept;

} // namespace

ClassRegistry::ClassRegistry(fs::path file, Scope scope) : m_file(std::move(file)), m_scope(scope) {}

ClassRegistry ClassRegistry::forCurrentUser() { return ClassRegistry(defaultPath()); }

// systemPaths never returns an empty list, so front() always has a path.
ClassRegistry ClassRegistry::systemWide() { return ClassRegistry(systemPaths().front(), Scope::System); }

fs::path ClassRegistry::defaultPath()
{
    // A non-empty QB_CLASS_REGISTRY is taken even when it is relative; update refuses to write to
    // such a path.
    if (const char *over = std::getenv("QB_CLASS_REGISTRY"); over && *over)
        return over;
    return configHome() / registryName;
}

// Each colon-separated absolute entry gives one path, in list order: "/a::b:/c" yields one
// registry under /a and one under /c. When no entry is absolute, /etc/xdg is used, so the result
// is never empty.
std::vector<fs::path> ClassRegistry::systemPaths()
{
    std::vector<fs::path> paths;
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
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

std::optional<ClassRegistry::Found> ClassRegistry::find(const std::string &progId)
{
    const auto user = forCurrentUser();
    // Only an AutomationError from the per-user registry is caught; errors from the system-wide
    // loop reach the caller, so a refused system file stops the search before any folder after it.
    try {
        if (auto path = user.modulePath(progId))
            return Found{*path, user.file()};
    } catch (const AutomationError &e) {
        // Nothing the refused file says is used; the system-wide registries
        // are root's and still answer.
        std::fprintf(stderr, "%s: %s; используются только общесистемные реестры\n", program_invocation_short_name,
                     text::oneLine(e.what()).c_str());
    }
    for (const auto &file : systemPaths()) {
        const ClassRegistry system(file, Scope::System);
        if (auto path = system.modulePath(progId))
            return Found{*path, file};
    }
    return std::nullopt;
}

std::vector<ClassRegistry::Entry> ClassRegistry::entries() const { return *sharedEntries(); }

std::shared_ptr<const std::vector<ClassRegistry::Entry>> ClassRegistry::sharedEntries() const
{
    const auto key = std::pair(m_file.string(), static_cast<int>(m_scope));
    {
        const std::lock_guard lock(keptMutex);
        // A hit requires the kept snapshot to report no change; otherwise the code falls through
        // to a fresh read that replaces the kept copy.
        if (const auto found = kept.find(key); found != kept.end() && found->second.snapshot.unchanged())
            return found->second.entries;
    }
    // Taken before and after the read: kept only when nothing on the way
    // changed meanwhile, so what is kept is what the snapshot shows.
    const auto before = PathSnapshot::takeResolving(key.first);
    std::string readAt;
    auto read = std::make_shared<const std::vector<Entry>>(readEntries(readAt));
    // When a file was opened, the second snapshot covers both the given path and the link-free
    // path actually read; when nothing was read, the given path is resolved again.
    const auto after = readAt.empty() ? PathSnapshot::takeResolving(key.first) : PathSnapshot::take({key.first, readAt});
    // On a mismatch the fresh entries are still returned but not kept, so the next lookup reads
    // the file again.
    if (before == after) {
        const std::lock_guard lock(keptMutex);
        // Replacing an existing key never evicts; only a new key arriving at the limit does.
        if (kept.size() >= mostKept && !kept.count(key))
            kept.erase(kept.begin());
        kept[key] = Kept{after, read};
    }
    return read;
}

std::vector<ClassRegistry::Entry> ClassRegistry::readEntries(std::string &readAt) const
{
    // A system registry accepts only root-owned files and folders, while a per-user one accepts
    // the user or root.
    const auto owners = m_scope == Scope::System ? Owners::RootOnly : Owners::UserOrRoot;
    const auto opened = openTrusted(m_file.string(), owners);
    const std::string name = text::oneLine(m_file.string());
    switch (opened.status) {
    case TrustedOpen::Status::Opened:
        readAt = opened.path;
        // Reads through the descriptor that openTrusted checked, capped at maxFileSize, so the
        // bytes parsed come from the file that passed the checks.
        return entriesOf(io::readOpenFile(opened.file.get(), maxFileSize), m_file);
    case TrustedOpen::Status::Missing:
        return {};
    case TrustedOpen::Status::Failed:
        throw AutomationError(Code::RegistryIo, "Не удается прочитать реестр классов " + name + ": " + opened.reason);
    case TrustedOpen::Status::Refused:
        break;
    }
    // Refused breaks out of the switch to here, and so does any status value the cases do not
    // list.
    throw AutomationError(Code::Refused, "Реестр классов " + name + " отвергнут: " + opened.reason);
}

std::optional<std::string> ClassRegistry::modulePath(const std::string &progId) const
{
    const auto all = sharedEntries();
    // The search runs from the end, so the entry nearest the bottom of the file answers; the id
    // comparison ignores ASCII case.
    const auto last = std::find_if(all->rbegin(), all->rend(),
                                   [&](const Entry &e) { return equalsIgnoringAsciiCase(e.first, progId); });
    if (last == all->rend())
        return std::nullopt;
    return last->second;
}

bool ClassRegistry::isValidProgId(std::string_view progId)
{
    // Allowed ids are 1 to 255 bytes, each from '!' to '~' except '='. Any byte of a multibyte
    // character fails, whether char is signed (it is then below ' ') or unsigned (it is then above
    // '~').
    if (progId.empty() || progId.size() > 255)
        return false;
    for (char c : progId)
        if (c <= ' ' || c > '~' || c == '=')
            return false;
    return true;
}

void ClassRegistry::registerClasses(const std::vector<std::string> &progIds, const std::string &modulePath)
{
    // Every id and the path are checked before update runs, so a single bad one leaves the file
    // neither read nor written.
    for (const auto &id : progIds)
        if (!isValidProgId(id))
            throw AutomationError(Code::Refused, "Недопустимый идентификатор класса «" + text::oneLine(id) + "»");
    if (!isStorablePath(modulePath))
        throw AutomationError(Code::Refused, "Путь к модулю должен быть абсолютным и без управляющих символов: " +
                                                 text::oneLine(modulePath));
    update([&](std::vector<Entry> &all) {
        for (const auto &id : progIds) {
            // Old entries for the id in any ASCII case are removed before the new one is appended,
            // so registering "Foo.App" after "FOO.APP" leaves one line, "Foo.App", at the end.
            std::erase_if(all, [&](const Entry &e) { return equalsIgnoringAsciiCase(e.first, id); });
            all.emplace_back(id, modulePath);
        }
        // Always asks for a write, even when the entries were already the same.
        return true;
    });
}

std::vector<std::string> ClassRegistry::unregisterModule(const std::vector<std::string> &modulePaths)
{
    std::vector<std::string> removed;
    update([&](std::vector<Entry> &all) {
        // Module paths compare byte for byte, with no case folding or normalisation, so only
        // entries with exactly the stored text are removed.
        std::erase_if(all, [&](const Entry &e) {
            for (const auto &path : modulePaths)
                if (e.second == path) {
                    removed.push_back(e.first);
                    return true;
                }
            return false;
        });
        // When nothing was removed, nothing is written back.
        return !removed.empty();
    });
    return removed;
}

bool ClassRegistry::unregisterClass(const std::string &progId)
{
    bool removed = false;
    update([&](std::vector<Entry> &all) {
        // erase_if returns the number removed; every case variant of the id goes, and the file is
        // written only when at least one entry did.
        removed = std::erase_if(all, [&](const Entry &e) { return equalsIgnoringAsciiCase(e.first, progId); }) > 0;
        return removed;
    });
    return removed;
}

void ClassRegistry::update(const std::function<bool(std::vector<Entry> &)> &change)
{
    const bool system = m_scope == Scope::System;
    const std::string name = text::oneLine(m_file.string());
    // Writing needs an absolute path, and this is checked before any folder is made or locked.
    if (!m_file.is_absolute())
        throw AutomationError(Code::Refused, "Реестр классов " + name + " отвергнут: путь не абсолютный");
    const TrustRules rules(system ? Owners::RootOnly : Owners::UserOrRoot);
    io::FileReplacement::Options options;
    options.rules = &rules;
    // 0700 and 0600 keep a per-user registry to its owner, while system folders and files stay
    // readable by all.
    options.makeFolders = system ? 0755 : 0700;
    options.newFileMode = system ? 0644 : 0600;
    options.lockWait = lockWait;
    const io::FileReplacement registry(m_file.string(), options);
    if (!registry.isReady())
        throwUnwritten(registry.failure(), name);

    // Reads through the same replacement object that is then used to write, after isReady has
    // passed.
    auto all = entriesOf(registry.read(maxFileSize), m_file);
    // A change that returns false ends here with nothing written and no error, even on a
    // write-protected registry.
    if (!change(all))
        return;
    // Write protection is checked only once a change is needed; it is reported as a LeftAlone
    // result, which throwUnwritten turns into RegistryIo.
    if (registry.isWriteProtected())
        throwUnwritten({io::FileReplacement::Status::LeftAlone, 0, {}, true, false}, name);
    if (const auto written = registry.replace(format(all)); !written)
        throwUnwritten(written, name);
}

} // namespace automation
