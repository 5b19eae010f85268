#include "AppIniFileStorage.h"

#include "SettingsError.h"
#include "platform/text/Encodings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Reads the whole file; throws SettingsError naming the file and the reason.
QByteArray readWhole(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    const auto fail = [&](int error) {
        return SettingsError("Не удается открыть файл \"" + path.toStdString() + "\": " + std::strerror(error));
    };
    if (fd < 0)
        throw fail(errno);
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw fail(error);
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Writes a new file beside the old one, flushed to disk, then renames it over
// the old one, keeping the old file's permission bits. On any failure the old
// file stays as it was and the new one is removed.
bool replaceFile(const QByteArray &path, const QByteArray &bytes)
{
    struct stat old {};
    const mode_t mode = ::stat(path.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.constData(), path.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

} // namespace

AppIniFileStorage::~AppIniFileStorage() { flush(); }

void AppIniFileStorage::setFileName(const QString &name)
{
    QString file = QFileInfo(name).fileName();
    if (QFileInfo(file).suffix().isEmpty() && !file.contains('.'))
        file += ".ini";
    const QString dir = m_directory.isEmpty() ? QCoreApplication::applicationDirPath() : m_directory;
    m_path = QDir(dir).filePath(file);
    m_document.clear();
    m_loadFailed = false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(m_path);
    if (::stat(native.constData(), &st) != 0)
        return;
    m_readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    try {
        m_document = IniDocument::parse(readWhole(m_path));
    } catch (...) {
        m_loadFailed = true;
        throw;
    }
}

std::optional<QByteArray> AppIniFileStorage::readRaw(const QByteArray &section, const QByteArray &key) const
{
    return m_document.value(section, key);
}

QString AppIniFileStorage::readString(const QByteArray &section, const QByteArray &key, const QString &fallback) const
{
    const auto raw = readRaw(section, key);
    return raw ? fromCodePage(*raw) : fallback;
}

void AppIniFileStorage::writeString(const QByteArray &section, const QByteArray &key, const QString &value)
{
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
    // Through a symbolic link, the file it points at is the one replaced.
    const QFileInfo info(m_path);
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : m_path;
    return replaceFile(QFile::encodeName(target), m_document.toText());
}
