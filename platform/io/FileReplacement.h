#pragma once

#include "FileOutcome.h"
#include "ResolvedPath.h"
#include "WholeFileRead.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace io {

// The one replacement of a whole file, for every file the programs write
// whole: the settings file, class registries, the demo host's outputs.
//
// Made for a path, it resolves the path's links once (resolvePath() under the
// caller's rules, by default the protected_symlinks rule), opens the folder
// the file is in, which the rules have checked on the way, and holds an
// exclusive lock (flock) on that folder for its whole life, waiting up to
// lockWait for it; where the file system has no locks (ENOLCK) it goes on
// without. Everything after goes through that folder's descriptor: the path
// is not looked up again. A symbolic link at the end that leads to nothing is
// itself the file to replace; nothing is created where it points.
//
// Under the lock it first removes the temporary files of its own naming
// (NAME.saving-XXXXXX) that a writer killed on the way left beside the file:
// every writer holds the lock while its temporary file exists, so none of
// them belongs to a live writer.
//
// Two or more replacements in one folder from one process (the same file or
// others, from one thread or several) share the process's hold on the
// folder: the later ones neither wait for the first (a lock of its own
// process) nor remove temporary files (one may be a live sibling's), and
// their replace() and createFresh() calls take turns. Each replacement's
// temporary file is its own, so every file ends whole, the last one written
// winning. The folder's lock goes when the last of them goes.
//
// replace() writes the new bytes so that the file is at every moment the old
// text or the new one, whole:
// - A file this user may not write, or one with no write permission at all,
//   is left alone (LeftAlone), as is anything there that is not a regular
//   file; a file the rules refuse is Refused.
// - Otherwise the bytes go to an exclusive temporary file beside the target
//   (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600 until it is complete: whatever
//   already stands at a temporary's name, a planted file, a hard link to
//   another file or a link, is never opened or written, and another name is
//   drawn; the names come from getrandom()), which gets the old file's mode
//   and group, is flushed (fsync), renamed over the target within the
//   folder (renameat), and the folder is flushed. A new file gets
//   0666 & ~umask (as any program's new file), or exactly newFileMode when
//   the caller asks for one (a private 0600, say).
// - A file that cannot be replaced keeping its owner and group (another
//   user's, a group this user cannot give) or where this user may not create
//   files is written in place instead, which keeps its owner, mode and links:
//   room is taken first where the file system can (fallocate), and when a
//   write fails the old bytes are written back before the failure is
//   reported; oldKept says whether even that worked.
// - Interrupted (EINTR) and short writes are continued where they stopped; a
//   file-size limit fails with EFBIG instead of ending the program.
// - The rules' fileProblem() is asked about what stands there on a
//   descriptor of its own (O_PATH), whose status the decisions use.
class FileReplacement {
public:
    static constexpr const char *temporaryInfix = ".saving-";
    // The largest file written in place: its old bytes are held to put back.
    static constexpr std::size_t maxRestorableBytes = 64 * 1024 * 1024;

    struct Options {
        const PathRules *rules = nullptr; // nullptr: PathRules' own rules
        std::optional<mode_t> newFileMode;
        std::optional<mode_t> makeFolders; // see WalkOptions
        std::chrono::milliseconds lockWait {10000};
    };

    enum class Status {
        Written,
        LeftAlone, // this user may not write the file, or it is not a regular file
        Refused,   // a rule refused the file or the way to it; reason says why
        Busy,      // another writer held the folder longer than lockWait
        Failed,    // error is the errno
    };
    struct Result {
        Status status = Status::Failed;
        int error = 0;
        std::string reason;
        bool oldKept = true;     // whether the old file is as it was (for anything but Written)
        bool notRegular = false; // LeftAlone: what stands there is not a regular file

        explicit operator bool() const { return status == Status::Written; }
        // Written is Done, LeftAlone is ReadOnly or NotRegular.
        FileOutcome outcome() const;
        // For a message: outcome().why().
        std::string why() const { return outcome().why(); }
    };

    explicit FileReplacement(const std::string &path);
    FileReplacement(const std::string &path, const Options &options);
    ~FileReplacement(); // lets the folder go
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Whether the folder was opened, checked and locked; when not, failure()
    // says why and nothing else does anything.
    bool isReady() const { return m_failure.status == Status::Written; }
    const Result &failure() const { return m_failure; }
    // The file's path with no link in it.
    std::string path() const { return m_resolved.path(); }
    // What stands at its place (see ResolvedPath::identity()); nullopt when
    // not ready.
    std::optional<ResolvedPath::Identity> identity() const
    {
        return isReady() ? m_resolved.identity() : std::nullopt;
    }

    // Whether something stands at the file's place.
    bool exists() const;
    // Whether a regular file there is one replace() leaves alone.
    bool isWriteProtected() const;
    // What a call would do now, decided as the call decides it, without
    // writing anything: Written when it would go ahead, else the result it
    // would give (LeftAlone, Refused, or Failed with the errno of a folder
    // where this user may not create the file: a missing file, or, for
    // Fresh, any).
    enum class Use { Replace, Fresh };
    Result check(Use use = Use::Replace) const;
    // The same for the file name in an open folder, for a reader that wants
    // to know before it holds the folder.
    static bool isWriteProtected(int folder, const std::string &name);
    // The file as it stands, by the one read (with the rules' fileProblem).
    ReadResult read(std::size_t maxBytes) const;
    Result replace(std::string_view bytes) const;
    // Puts a fresh empty file in the file's place, for output written as the
    // program runs, and hands out its descriptor (open for writing, never 0,
    // 1 or 2): the file made, not one reopened by name. The file is made as
    // replace()'s temporary file is, with newFileMode (else what the umask
    // makes of 0666), takes nothing from the file it replaces, and takes its
    // place by rename; where that cannot be done (this user may not create
    // files in the folder) it is Failed, never written in place. A file that
    // replace() leaves alone or refuses, it leaves alone or refuses.
    Result createFresh(FileDescriptor &file) const;

    // Removes the stale temporary files beside the file at path, when no
    // writer holds its folder; never waits.
    static void removeStaleTemporaries(const std::string &path, const PathRules &rules = PathRules{});

    class FolderHold; // the process's hold on a folder, shared by its replacements there

private:
    const PathRules &rules() const;
    // Why what stands at the file's place (old, seen on fd) may not be
    // written; nothing when it may.
    std::optional<Result> refusal(int fd, const struct stat &old) const;

    Options m_options;
    ResolvedPath m_resolved;
    Result m_failure;
    std::shared_ptr<FolderHold> m_hold;
};

} // namespace io
