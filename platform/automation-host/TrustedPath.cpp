#include "TrustedPath.h"

#include "platform/system/SystemErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace automation {

namespace {

// The account's name and primary group; nullopt when there is none.
std::optional<std::pair<std::string, gid_t>> account(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found)
        return std::nullopt;
    return std::pair(std::string(found->pw_name), found->pw_gid);
}

// The group's name and its listed members; nullopt when there is none.
std::optional<std::pair<std::string, std::vector<std::string>>> group(gid_t gid)
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group *found = nullptr;
    int error = 0;
    while ((error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found)
        return std::nullopt;
    std::vector<std::string> members;
    for (char **member = found->gr_mem; member && *member; ++member)
        members.emplace_back(*member);
    return std::pair(std::string(found->gr_name), std::move(members));
}

// Whether an account other than uid has gid as its primary group.
bool primaryGroupOfAnother(gid_t gid, uid_t uid)
{
    static std::mutex accounts; // the account list is read through one shared cursor
    const std::lock_guard lock(accounts);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    bool another = false;
    ::setpwent();
    for (;;) {
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            break;
        if (found->pw_gid == gid && found->pw_uid != uid) {
            another = true;
            break;
        }
    }
    ::endpwent();
    return another;
}

bool decidePrivateGroup(gid_t gid, uid_t uid)
{
    const auto user = account(uid);
    const auto named = group(gid);
    if (!user || !named || named->first != user->first)
        return false;
    for (const auto &member : named->second)
        if (member != user->first)
            return false;
    const bool member = user->second == gid || !named->second.empty();
    return member && !primaryGroupOfAnother(gid, uid);
}

TrustedOpen refused(std::string reason) { return {TrustedOpen::Status::Refused, {}, {}, 0, std::move(reason)}; }

TrustedOpen failed(int error)
{
    return {error == ENOENT ? TrustedOpen::Status::Missing : TrustedOpen::Status::Failed, {}, {}, error,
            systemerror::text(error)};
}

} // namespace

bool isPrivateGroup(gid_t gid, uid_t uid)
{
    // The accounts do not change under a running program, and reading them
    // all can be slow (a directory service): decided once per group.
    static std::mutex guard;
    static std::map<std::pair<uid_t, gid_t>, bool> decided;
    const std::lock_guard lock(guard);
    const auto key = std::pair(uid, gid);
    if (const auto known = decided.find(key); known != decided.end())
        return known->second;
    return decided[key] = decidePrivateGroup(gid, uid);
}

bool TrustRules::ownerAllowed(uid_t uid) const
{
    return uid == 0 || (m_owners == Owners::UserOrRoot && uid == ::geteuid());
}

std::string TrustRules::ownerProblem(uid_t uid) const
{
    return m_owners == Owners::RootOnly ? "принадлежит не root (uid " + std::to_string(uid) + ")"
                                        : "принадлежит другому пользователю (uid " + std::to_string(uid) + ")";
}

bool TrustRules::writableByOthers(const struct stat &st) const
{
    if (st.st_mode & S_IWOTH)
        return true;
    if (!(st.st_mode & S_IWGRP))
        return false;
    return m_owners != Owners::UserOrRoot || !isPrivateGroup(st.st_gid, ::geteuid());
}

std::string TrustRules::folderProblem(const std::string &where, const struct stat &st) const
{
    if (!ownerAllowed(st.st_uid))
        return "папка " + where + " " + ownerProblem(st.st_uid);
    const bool rootSticky = st.st_uid == 0 && (st.st_mode & S_ISVTX);
    if (writableByOthers(st) && !rootSticky)
        return "папка " + where + " доступна для записи не только владельцу";
    return {};
}

std::string TrustRules::linkProblem(const std::string &where, const struct stat &link, const struct stat &) const
{
    if (!ownerAllowed(link.st_uid))
        return "символическая ссылка " + where + " " + ownerProblem(link.st_uid);
    return {};
}

std::string TrustRules::fileProblem(const std::string &, const struct stat &st) const
{
    if (!S_ISREG(st.st_mode))
        return "это не обычный файл";
    if (!ownerAllowed(st.st_uid))
        return "файл " + ownerProblem(st.st_uid);
    if (writableByOthers(st))
        return "файл доступен для записи не только владельцу";
    return {};
}

TrustedOpen openTrusted(const std::string &path, Owners owners)
{
    if (path.empty() || path.front() != '/')
        return refused("путь не абсолютный");
    const TrustRules rules(owners);
    const io::ResolvedPath resolved = io::resolvePath(path, rules);
    if (resolved.status == io::ResolvedPath::Status::Refused)
        return refused(resolved.reason);
    if (resolved.status == io::ResolvedPath::Status::Failed)
        return failed(resolved.error);
    if (resolved.name.empty())
        return refused("это не обычный файл");
    // Only a regular file is opened at all: opening a FIFO for reading would
    // wait for a writer, and opening a device can act on it.
    struct stat seen {};
    if (::fstatat(resolved.folder.get(), resolved.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(errno);
    if (!S_ISREG(seen.st_mode))
        return refused("это не обычный файл");
    FileDescriptor fd(::openat(resolved.folder.get(), resolved.name.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return failed(errno);
    if (auto problem = rules.fileProblem(resolved.path(), st); !problem.empty())
        return refused(std::move(problem));
    return {TrustedOpen::Status::Opened, std::move(fd), resolved.path(), 0, {}};
}

} // namespace automation
