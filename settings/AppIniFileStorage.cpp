#include "AppIniFileStorage.h"

#include "SettingsError.h"
#include "SettingsFileWriter.h"
#include "SettingsLocation.h"
#include "platform/io/FileDescriptor.h"
#include "platform/io/FileIo.h"
#include "platform/system/SystemErrorText.h"
#include "platform/text/Encodings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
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

SettingsError unreadable(const QString &path, int error)
{
    return SettingsError("Не удается открыть файл \"" + path.toStdString() + "\": " + systemerror::text(error));
}

// Reads the whole file; throws SettingsError naming the file and the reason.
// Opening does not wait: whatever stands there in place of a file, reading
// it never blocks the start.
QByteArray readWhole(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const io::FileDescriptor fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        throw unreadable(path, errno);
    std::string data;
    if (fileio::readAll(fd.get(), std::numeric_limits<std::size_t>::max(), data) != fileio::ReadResult::Done)
        throw unreadable(path, errno);
    return QByteArray::fromStdString(data);
}

} // namespace

AppIniFileStorage::~AppIniFileStorage() { flush(); }

void AppIniFileStorage::setFileName(const QString &name)
{
    QString file = QFileInfo(name).fileName();
    if (QFileInfo(file).suffix().isEmpty() && !file.contains('.'))
        file += ".ini";
    const auto location = m_directory.isEmpty() ? SettingsLocation::forThisProgram().choose(file)
                                                : SettingsLocation::Choice{m_directory, false};
    m_path = QDir(location.directory).filePath(file);
    m_perUser = location.perUser;
    m_document.clear();
    m_readOnly = false;
    m_loadFailed = false;
    const QByteArray native = QFile::encodeName(m_path);
    const SettingsFileWriter writer(native);
    writer.removeStaleTemporaries();
    // Only "no such file" means there is none; any other failure to look at
    // it is a file that exists and cannot be read.
    struct stat st {};
    const bool found = ::stat(native.constData(), &st) == 0;
    const int error = errno;
    if (!found && error == ENOENT)
        return;
    try {
        if (!found)
            throw unreadable(m_path, error);
        m_readOnly = writer.isWriteProtected();
        m_document = IniDocument::parse(readWhole(m_path));
    } catch (...) {
        m_loadFailed = true;
        throw;
    }
}

void AppIniFileStorage::loadText(const QByteArray &text)
{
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
    SettingsFileWriter::Result result {SettingsFileWriter::Outcome::Failed, {}};
    if (m_perUser && !SettingsLocation::makePerUserDirectory(QFileInfo(m_path).path()))
        result.reason = systemerror::text(errno);
    else
        result = SettingsFileWriter(QFile::encodeName(m_path)).write(m_document.toText());
    if (result.outcome == SettingsFileWriter::Outcome::Failed)
        std::fprintf(stderr, "Не удается записать файл \"%s\": %s\n", qPrintable(m_path), result.reason.c_str());
    return result.outcome == SettingsFileWriter::Outcome::Written;
}
