/*
 * Reads a file whole, makes every line break CR LF and stops at the first zero byte, then decodes
 * the bytes as Windows-1251 into send-pane text. A failed read becomes a std::runtime_error.
 */
#include "SendFile.h"

#include "TextTransforms.h"
#include "client/WindowText.h"
#include "platform/io/WholeFileRead.h"

#include <QFile>
#include <stdexcept>

namespace sendfile {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw std::runtime_error(QStringLiteral("Не удается открыть файл \"%1\": %2").arg(path, reason).toStdString());
}

} // namespace

QString load(const QString &path)
{
    // The path is put into the file system's encoding, and maxBytes caps the read.
    const io::ReadResult read = io::readFile(QFile::encodeName(path).toStdString(), static_cast<std::size_t>(maxBytes));
    if (!read)
        fail(path, QString::fromStdString(read.why()));
    const QByteArray text = texttransforms::fileBytesToPane(
        QByteArrayView(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())));
    return windowtext::fromCodePage(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

} // namespace sendfile
