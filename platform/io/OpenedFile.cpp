/*
 * Opens a path for reading only when it ends at a regular file. openRegularFile resolves the path
 * with resolvePath under the rules and hands the folder and name to openRegularFileAt. That
 * function looks at the entry without following it, opens it, checks the descriptor's status again
 * and asks the rules' fileProblem. Failures and refusals come back as an OpenedFile whose outcome
 * holds the kind, errno and reason, with no descriptor.
 */
#include "OpenedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace io {

namespace {

using Kind = FileOutcome::Kind;

OpenedFile outcome(Kind kind, int error = 0, std::string reason = {})
{
    OpenedFile file;
    file.outcome = FileOutcome {kind, error, std::move(reason), 0};
    return file;
}

// ENOENT becomes Missing, not Failed, so callers can tell an absent file from an error.
OpenedFile failed(int error) { return outcome(error == ENOENT ? Kind::Missing : Kind::Failed, error); }

} // namespace

OpenedFile openRegularFile(const std::string &path, const PathRules &rules)
{
    const ResolvedPath resolved = resolvePath(path, rules);
    switch (resolved.status) {
    case ResolvedPath::Status::Resolved:
        // An empty name means the path ended at a folder ("/", "a/.."), so no regular file stands
        // there.
        if (resolved.name.empty())
            return outcome(Kind::NotRegular);
        return openRegularFileAt(resolved.folder.get(), resolved.name, rules, resolved.path());
    case ResolvedPath::Status::Refused:
        return outcome(Kind::Refused, 0, resolved.reason);
    case ResolvedPath::Status::Failed:
        break;
    }
    return failed(resolved.error);
}

OpenedFile openRegularFileAt(int folder, const std::string &name, const PathRules &rules, const std::string &where)
{
    // Looked at before it is opened: opening a FIFO waits for a writer, and
    // opening a device can act on it.
    struct stat seen {};
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(errno);
    if (S_ISLNK(seen.st_mode))
        return failed(ELOOP);
    if (!S_ISREG(seen.st_mode))
        return outcome(Kind::NotRegular);
    OpenedFile file;
    file.fd = adoptDescriptor(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    // The status is taken again on the descriptor, so the S_ISREG check below is about what was
    // actually opened, not what fstatat saw earlier.
    if (!file.fd || ::fstat(file.fd.get(), &file.st) != 0)
        return failed(errno);
    if (!S_ISREG(file.st.st_mode))
        return outcome(Kind::NotRegular);
    // where names the file for the rules and the caller when given; else the bare name.
    file.path = where.empty() ? name : where;
    if (auto problem = rules.fileProblem(file.path, file.fd.get(), file.st); !problem.empty())
        return outcome(Kind::Refused, 0, std::move(problem));
    file.outcome = FileOutcome {Kind::Done, 0, {}, 0};
    return file;
}

} // namespace io
