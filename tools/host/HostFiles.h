#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The files named on the host's command line, read and written through the
// programs' one whole-file read and one whole-file replace (platform/io):
// links resolved once under the kernel's protected_symlinks rule, regular
// files only, reads capped, a file replaced at once or not at all. On top,
// the host's own rule: it never writes into a file that belongs to another
// user (one planted in a folder all may write to would otherwise receive
// the traffic and stay readable to them). Reasons are given as
// "PATH: what is wrong".
class HostFiles {
public:
    // A script: a regular file of at most maxBytes.
    static bool read(const std::string &path, size_t maxBytes, std::string &contents, std::string &error);
    // Puts a fresh empty file, readable and writable by its owner alone
    // (0600), in path's place, for output written as the host runs; its
    // descriptor, or -1 with a reason.
    static int createOutput(const std::string &path, std::string &error);
    // Whether path can be replaced later (checked when the host starts).
    static bool checkReplaceable(const std::string &path, std::string &error);
    // Replaces path with bytes: a file that was there keeps its mode and
    // group, a new one is private (0600).
    static bool replace(const std::string &path, std::string_view bytes, std::string &error);
};
