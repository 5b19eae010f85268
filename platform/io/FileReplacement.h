#pragma once

#include "ResolvedPath.h"
#include "WholeFileRead.h"

#include <chrono>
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
// replace() writes the new bytes so that the file is at every moment the old
// text or the new one, whole:
// - A file this user may not write, or one with no write permission at all,
//   is left alone (LeftAlone), as is anything there that is not a regular
//   file; a file the rules refuse is Refused.
// - Otherwise the bytes go to an exclusive temporary file beside the target
//   (O_CREAT | O_EXCL, mode 0600 until it is complete), which gets the old
//   file's mode and group, is flushed (fsync), renamed over the target within
//   the folder (renameat), and the folder is flushed. A new file gets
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
        bool oldKept = true; // whether the old file is as it was (for anything but Written)

        explicit operator bool() const { return status == Status::Written; }
        // For a message: the rule's words or the system's text.
        std::string why() const;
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

    // Whether something stands at the file's place.
    bool exists() const;
    // Whether a regular file there is one replace() leaves alone.
    bool isWriteProtected() const;
    // The same for the file name in an open folder, for a reader that wants
    // to know before it holds the folder.
    static bool isWriteProtected(int folder, const std::string &name);
    // The file as it stands, by the one read (with the rules' fileProblem).
    ReadResult read(std::size_t maxBytes) const;
    Result replace(std::string_view bytes) const;

    // Removes the stale temporary files beside the file at path, when no
    // writer holds its folder; never waits.
    static void removeStaleTemporaries(const std::string &path, const PathRules &rules = PathRules{});

private:
    const PathRules &rules() const;

    Options m_options;
    ResolvedPath m_resolved;
    Result m_failure;
    bool m_locked = false;
};

} // namespace io
