#pragma once

#include <QByteArray>
#include <string>

// Writes the settings file whole, for one path (a symbolic link is followed
// to the file it names).
//
// A file of this user is replaced: the new text goes to an unnamed file in
// the same directory, gets the old file's mode and group, and is renamed
// over the old one, so the old file stays whole until the new one is
// complete. A file of another owner is never replaced: it is written in
// place when this user may write it, which keeps its owner, mode and links.
// A file this user may not write, or one marked read-only, is left alone
// without a word, as is anything there that is not a regular file. A link
// that leads to no file is replaced by the file, never followed.
//
// A save that dies on the way leaves at most one temporary file of our own
// naming ("test.ini.saving-XXXXXX") beside the file; the next start removes
// it. While a writer works it holds a shared lock on the directory, and the
// start-up clean-up removes nothing unless it holds that lock exclusively,
// so it never takes a live writer's file.
class SettingsFileWriter {
public: // API
    enum class Outcome { Written, LeftAlone, Failed };
    struct Result {
        Outcome outcome;
        std::string reason; // the system's reason, for Failed
    };

    explicit SettingsFileWriter(QByteArray path) : m_path(std::move(path)) {}

    // Whether a file there (a regular file, followed through links) is one
    // this user may not write: no write permission at all, or none for
    // this user. False when there is no file.
    bool isWriteProtected() const;

    Result write(const QByteArray &bytes) const;

    // Removes temporary files of our own naming left beside the file by
    // writers that are gone; does nothing while another writer works.
    void removeStaleTemporaries() const;

    static constexpr const char *temporaryInfix = ".saving-";

private: // steps
    QByteArray target() const;

    QByteArray m_path;
};
