/*
 * Keeps an INI settings file as an in-memory document that is read once and written back whole.
 * setFileName() resolves the file's links once, stats and reads the file through the resolved
 * folder handle, and sets the flags that flush() checks. m_readOnly marks a file that must not be
 * written, and m_loadFailed marks one that could not be read, so that it is never replaced by an
 * empty document. Text values cross in code page 1251 both ways, and integers are written as
 * decimal text.
 */
#include "AppIniFileStorage.h"

#include "SettingsError.h"
#include "SettingsLocation.h"
#include "platform/io/FileReplacement.h"
#include "platform/system/SystemErrorText.h"
#include "platform/text/Encodings.h"
#include "platform/text/OneLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray toCodePage(const QString &text)
{
    return QByteArray::fromStdString(text::utf16ToCp1251(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size())));
}

QString fromCodePage(const QByteArray &bytes)
{
    const auto u = text::cp1251ToUtf16(std::string_view(bytes.constData(), bytes.size()));
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

SettingsError unreadable(const QString &path, const std::string &why)
{
    return SettingsError("Не удается открыть файл \"" + path.toStdString() + "\": " + why);
}

} // namespace

AppIniFileStorage::~AppIniFileStorage() { flush(); }

void AppIniFileStorage::setFileName(const QString &name)
{
    // Only the file part is kept: "conf/bench" becomes "bench.ini", "bench.cfg" stays, and
    // "bench." stays as it is because it already holds a dot.
    QString file = QFileInfo(name).fileName();
    if (QFileInfo(file).suffix().isEmpty() && !file.contains('.'))
        file += ".ini";
    // An explicit directory is never taken as per-user, so flush() does not create it.
    const auto location = m_directory.isEmpty() ? SettingsLocation::forThisProgram().choose(file)
                                                : SettingsLocation::Choice{m_directory, false};
    m_path = QDir(location.directory).filePath(file);
    m_perUser = location.perUser;
    // Everything from an earlier file is reset, so an earlier failure or read-only file does not
    // carry over.
    m_document.clear();
    m_readOnly = false;
    m_loadFailed = false;
    const std::string native = QFile::encodeName(m_path).toStdString();
    io::FileReplacement::removeStaleTemporaries(native);
    // The links are resolved once, here; what they lead to is what is read
    // and looked at.
    const io::ResolvedPath resolved = io::resolvePath(native);
    if (resolved.status == io::ResolvedPath::Status::Refused) {
        // Another user's link in a shared folder: not followed, not written.
        m_readOnly = true;
        return;
    }
    // Only "no such file" means there is none; any other failure to look at
    // it is a file that exists and cannot be read.
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW: the last name was already resolved, so it is looked at itself and not
    // followed again.
    const bool found = resolved.resolved() && !resolved.name.empty() &&
                       ::fstatat(resolved.folder.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // An empty name means the path resolved to no file name and is reported as EISDIR; otherwise
    // errno holds the fstatat() failure, read before anything else can change it.
    const int error = resolved.resolved() ? (resolved.name.empty() ? EISDIR : errno) : resolved.error;
    // A missing file leaves the document empty and writable; flush() then creates the file.
    if (!found && error == ENOENT)
        return;
    try {
        if (!found)
            throw unreadable(m_path, systemerror::text(error));
        io::ReadResult read = io::readFileAt(resolved.folder.get(), resolved.name, maxFileBytes);
        if (!read)
            throw unreadable(m_path, read.why());
        m_readOnly = io::FileReplacement::isWriteProtected(resolved.folder.get(), resolved.name);
        QByteArray text = QByteArray::fromStdString(read.bytes);
        // Drops the read buffer, leaving the copy in text as the only one while the document is
        // parsed.
        std::string().swap(read.bytes); // gone before the document takes its room
        m_document = IniDocument::parse(text);
    } catch (...) {
        // Set for any throw, parse failures included, so flush() leaves the existing file alone.
        m_loadFailed = true;
        throw;
    }
}

void AppIniFileStorage::loadText(const QByteArray &text)
{
    // With no path, flush() returns false.
    m_path.clear();
    m_readOnly = false;
    m_loadFailed = false;
    m_document = IniDocument::parse(text);
}

std::optional<QByteArray> AppIniFileStorage::readRaw(const QByteArray &section, const QByteArray &key) const
{
    return m_document.value(section, key);
}

QString AppIniFileStorage::readString(const QByteArray &section, const QByteArray &key, const QString &fallback) const
{
    const auto raw = readRaw(section, key);
    // An empty stored value reads as an empty string; the fallback is used only when the key is
    // absent.
    return raw ? fromCodePage(*raw) : fallback;
}

void AppIniFileStorage::writeString(const QByteArray &section, const QByteArray &key, const QString &value)
{
    // A read-only store drops the write silently, and later reads still see the old value.
    if (!m_readOnly)
        m_document.setValue(section, key, toCodePage(value));
}

void AppIniFileStorage::writeInteger(const QByteArray &section, const QByteArray &key, int32_t value)
{
    if (!m_readOnly)
        m_document.setValue(section, key, QByteArray::number(value));
}

bool AppIniFileStorage::flush() const
{
    if (m_path.isEmpty() || m_readOnly || m_loadFailed)
        return false;
    // Starts as a failure, so only a completed replacement can make it true.
    io::FileReplacement::Result result {io::FileReplacement::Status::Failed, 0, {}, true, false};
    if (m_perUser && !SettingsLocation::makePerUserDirectory(QFileInfo(m_path).path())) {
        result.error = errno;
    } else {
        const io::FileReplacement file(QFile::encodeName(m_path).toStdString());
        const QByteArray text = m_document.toText();
        result = file.isReady() ? file.replace(std::string_view(text.constData(), static_cast<size_t>(text.size())))
                                : file.failure();
    }
    // A file this user may not write, or may not follow a link to, is left
    // as it is without a word.
    const bool quiet = result.status == io::FileReplacement::Status::LeftAlone ||
                       result.status == io::FileReplacement::Status::Refused;
    if (!result && !quiet)
        std::fprintf(stderr, "Не удается записать файл \"%s\": %s\n", qPrintable(m_path),
                     text::oneLine(result.why()).c_str());
    return static_cast<bool>(result);
}
