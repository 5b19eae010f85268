#pragma once

#include "IniDocument.h"

#include <QString>
#include <cstddef>

// The settings store: the settings file held in memory as an INI document,
// loaded once when it is given its file name and written back once, whole,
// when it is destroyed. All reads and writes in between go to memory.
class AppIniFileStorage {
public: // API
    AppIniFileStorage() = default;
    explicit AppIniFileStorage(QString directory) : m_directory(std::move(directory)) {}
    ~AppIniFileStorage();
    AppIniFileStorage(const AppIniFileStorage &) = delete;
    AppIniFileStorage &operator=(const AppIniFileStorage &) = delete;

    // The largest settings file read: 8 MiB. The bench's own section is some
    // hundred bytes; other programs' sections may share the file, but no
    // plausible settings file comes near this, and a larger one is taken for
    // what it is (not a settings file) and not read. Read, changed and saved,
    // a file at the cap costs at most about 4.6 times its size in memory (37
    // MiB; the document's bound, IniDocument.h, its text form and the bytes
    // read on the way; benchmarks/SettingsMemoryProbe.cpp), a usual one
    // about twice.
    static constexpr std::size_t maxFileBytes = 8 * 1024 * 1024;

    // Takes the name's file part, adds ".ini" when it has no extension, puts
    // it in the directory (by default the one SettingsLocation chooses),
    // removes what earlier saves left behind, notes whether the file is one
    // this user may not write (then the store is read-only) and loads it by
    // the one whole-file read. A file that exists but cannot be read (also
    // one that is not a regular file, or is larger than maxFileBytes), or
    // cannot even be looked at, throws SettingsError; the document then
    // stays empty and the file is not overwritten at the end. Another user's
    // link in a sticky folder others may write (as /tmp) is not followed: the
    // store is then read-only and empty, without a word.
    void setFileName(const QString &name);
    QString fullPath() const { return m_path; }
    // Takes the document from text instead of a file; the store then has no
    // file and writes none. The document's text as it stands.
    void loadText(const QByteArray &text);
    QByteArray text() const { return m_document.toText(); }
    bool isReadOnly() const { return m_readOnly; }

    std::optional<QByteArray> readRaw(const QByteArray &section, const QByteArray &key) const;
    QString readString(const QByteArray &section, const QByteArray &key, const QString &fallback) const;
    void writeString(const QByteArray &section, const QByteArray &key, const QString &value);
    void writeInteger(const QByteArray &section, const QByteArray &key, int32_t value);

    // Writes the document now (the destructor calls this) by the one
    // whole-file replacement (io::FileReplacement): a new file gets what the
    // umask makes of 0666, a file there keeps its mode, owner and group.
    // False when nothing was written; a write that failed (the old file then
    // stays as it was) says so in one line on standard error, a file this
    // user may not write is left alone without a word.
    bool flush() const;

private: // state
    QString m_directory;
    QString m_path;
    IniDocument m_document;
    bool m_perUser = false; // the directory is made when first written
    bool m_readOnly = false;
    bool m_loadFailed = false;
};
