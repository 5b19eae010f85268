#pragma once

#include <cstddef>
#include <string>

// Files named on the command line, opened with care: no symbolic link is
// followed at the last step, only regular files are read or written (a FIFO
// or a device never blocks or swallows output), reads are capped, and a
// file written whole appears at once or not at all.
class SafeFile {
public:
    // Puts a fresh private file (0600, the caller's) at path, in place of
    // what was there; its descriptor, or -1 with a reason.
    static int createFresh(const std::string &path, std::string &error);
    // Checks that path could be replaced later: its folder exists and takes
    // a new file, and path is a regular file or absent.
    static bool canReplace(const std::string &path, std::string &error);
    // Writes contents to a fresh temporary file in path's folder and renames
    // it onto path.
    static bool replaceWith(const std::string &path, const std::string &contents, std::string &error);
    // Reads a regular file of at most maxBytes.
    static bool readWhole(const std::string &path, size_t maxBytes, std::string &contents, std::string &error);
};
