#include "TrustedPath.h"

#include "platform/io/OpenedFile.h"
#include "platform/system/SystemErrorText.h"

#include <acl/libacl.h>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/acl.h>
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

// An access control list, freed with the object.
class AccessList {
public:
    // The list of what fd is (opened with O_PATH too); empty with errno
    // when it cannot be read.
    explicit AccessList(int fd)
    {
        m_acl = ::acl_get_fd(fd);
        if (m_acl || errno != EBADF)
            return;
        // An O_PATH descriptor: a folder on the way. Opened again for
        // reading where this user may, else read through /proc.
        const io::FileDescriptor readable =
            io::adoptDescriptor(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (readable && (m_acl = ::acl_get_fd(readable.get())))
            return;
        m_acl = ::acl_get_file(("/proc/self/fd/" + std::to_string(fd)).c_str(), ACL_TYPE_ACCESS);
    }
    ~AccessList()
    {
        if (m_acl)
            ::acl_free(m_acl);
    }
    AccessList(const AccessList &) = delete;
    AccessList &operator=(const AccessList &) = delete;

    explicit operator bool() const { return m_acl != nullptr; }

    // Calls take(tag, qualifier, writes) for each entry; qualifier is the
    // uid or gid of a named entry, writes whether its permissions hold
    // write (before the mask).
    template <typename Take>
    void forEach(Take take) const
    {
        acl_entry_t entry;
        for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(m_acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
            acl_tag_t tag = ACL_UNDEFINED_TAG;
            acl_permset_t permissions;
            if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
                continue;
            id_t qualifier = static_cast<id_t>(-1);
            if (tag == ACL_USER || tag == ACL_GROUP) {
                if (void *id = ::acl_get_qualifier(entry)) {
                    qualifier = *static_cast<id_t *>(id);
                    ::acl_free(id);
                }
            }
            take(tag, qualifier, ::acl_get_perm(permissions, ACL_WRITE) == 1);
        }
    }

private:
    acl_t m_acl = nullptr;
};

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

bool TrustRules::groupAllowed(gid_t gid) const
{
    return m_owners == Owners::UserOrRoot && isPrivateGroup(gid, ::geteuid());
}

TrustRules::Writers TrustRules::otherWriters(int fd, const struct stat &st) const
{
    if (st.st_mode & S_IWOTH)
        return {Writers::Others, {}};
    // The group bits: the owning group's, or, where there is an access
    // control list, its mask, the most any group or named user there may
    // have. Without group write no one but the owner and others may write.
    if (!(st.st_mode & S_IWGRP))
        return {Writers::NoOne, {}};
    if (!groupAllowed(st.st_gid))
        return {Writers::Others, {}};
    const AccessList acl(fd);
    if (!acl) {
        if (errno == ENOTSUP || errno == ENOSYS)
            return {Writers::NoOne, {}}; // no lists on this file system: the mode is the whole truth
        return {Writers::Unknown, systemerror::text(errno)};
    }
    Writers writers {Writers::NoOne, {}};
    acl.forEach([&](acl_tag_t tag, id_t id, bool writes) {
        if (!writes || writers.kind != Writers::NoOne)
            return;
        if (tag == ACL_USER && !ownerAllowed(id))
            writers = {Writers::Others, " (список доступа разрешает запись пользователю с uid " + std::to_string(id) + ")"};
        else if (tag == ACL_GROUP && !groupAllowed(id))
            writers = {Writers::Others, " (список доступа разрешает запись группе с gid " + std::to_string(id) + ")"};
        else if (tag == ACL_GROUP_OBJ && !groupAllowed(st.st_gid))
            writers = {Writers::Others, {}};
    });
    return writers;
}

std::string TrustRules::folderProblem(const std::string &where, int fd, const struct stat &st) const
{
    if (!ownerAllowed(st.st_uid))
        return "папка " + where + " " + ownerProblem(st.st_uid);
    if (st.st_uid == 0 && (st.st_mode & S_ISVTX))
        return {}; // root's shared folder with the sticky bit, as /tmp
    const Writers writers = otherWriters(fd, st);
    switch (writers.kind) {
    case Writers::NoOne:
        return {};
    case Writers::Others:
        return "папка " + where + " доступна для записи не только владельцу" + writers.detail;
    case Writers::Unknown:
        break;
    }
    return "не удается прочитать список доступа папки " + where + ": " + writers.detail;
}

std::string TrustRules::linkProblem(const std::string &where, const struct stat &link, const struct stat &) const
{
    if (!ownerAllowed(link.st_uid))
        return "символическая ссылка " + where + " " + ownerProblem(link.st_uid);
    return {};
}

std::string TrustRules::fileProblem(const std::string &, int fd, const struct stat &st) const
{
    if (!S_ISREG(st.st_mode))
        return io::FileOutcome {io::FileOutcome::Kind::NotRegular, 0, {}, 0}.why();
    if (!ownerAllowed(st.st_uid))
        return "файл " + ownerProblem(st.st_uid);
    const Writers writers = otherWriters(fd, st);
    switch (writers.kind) {
    case Writers::NoOne:
        return {};
    case Writers::Others:
        return "файл доступен для записи не только владельцу" + writers.detail;
    case Writers::Unknown:
        break;
    }
    return "не удается прочитать список доступа файла: " + writers.detail;
}

TrustedOpen openTrusted(const std::string &path, Owners owners)
{
    if (path.empty() || path.front() != '/')
        return refused("путь не абсолютный");
    const TrustRules rules(owners);
    io::OpenedFile file = io::openRegularFile(path, rules);
    using Kind = io::FileOutcome::Kind;
    switch (file.outcome.kind) {
    case Kind::Done:
        return {TrustedOpen::Status::Opened, std::move(file.fd), std::move(file.path), 0, {}};
    case Kind::Missing:
        return {TrustedOpen::Status::Missing, {}, {}, ENOENT, file.outcome.why()};
    case Kind::Failed:
        return {TrustedOpen::Status::Failed, {}, {}, file.outcome.error, file.outcome.why()};
    default:
        break;
    }
    return refused(file.outcome.why());
}

} // namespace automation
