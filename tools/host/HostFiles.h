#pragma once

#include "HostOptions.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace io {
class FileReplacement;
}

// The files named on the host's command line (the script, the dump, the
// capture, the recording), read and written through the programs' one
// whole-file read and one whole-file replace (platform/io): links resolved
// once under the kernel's protected_symlinks rule, regular files only, reads
// capped, a file replaced at once or not at all. On top, the host's own
// rule: it never writes into a file that belongs to another user (one
// planted in a folder all may write to would otherwise receive the traffic
// and stay readable to them). Reasons are given as "PATH: what is wrong", in
// the words of io::FileOutcome::whyInEnglish().
class HostFiles {
public:
    HostFiles();
    ~HostFiles();
    HostFiles(const HostFiles &) = delete;
    HostFiles &operator=(const HostFiles &) = delete;

    // The plan for every file the options name, made before any file is
    // touched: each path resolved to the file it names (its links followed
    // as the read or the replacement will follow them), each output checked
    // as its replacement would decide it (the dump and capture can be made
    // fresh, the recording can be replaced at the end), and no file named
    // twice, input against output included (another spelling, a link, a
    // hard link, standard output when it is a file, a link that leads to
    // where an output before makes its file). False with a reason
    // otherwise, and then nothing was written. The dump's and capture's
    // folders are held until their files are made.
    bool plan(const HostOptions &options, std::string &error);
    // Makes the fresh output the plan holds for path (the dump's or the
    // capture's): an empty file, readable and writable by its owner alone
    // (0600), in path's place; its descriptor, or -1 with a reason. The
    // plan's hold on it ends here.
    int createOutput(const std::string &path, std::string &error);

    // A script: a regular file of at most maxBytes.
    static bool read(const std::string &path, size_t maxBytes, std::string &contents, std::string &error);
    // Replaces path with bytes: a file that was there keeps its mode and
    // group, a new one is private (0600).
    static bool replace(const std::string &path, std::string_view bytes, std::string &error);

private:
    struct Planned;
    bool planOne(const std::string &option, const std::string &path, std::string &error);

    std::vector<std::unique_ptr<Planned>> m_planned;
};
