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

QString reasonFor(const io::ReadResult &read)
{
    if (read.status == io::ReadResult::Status::TooLarge)
        return QStringLiteral("файл слишком велик (допустимо не более %1 байт)").arg(maxBytes);
    return QString::fromStdString(read.why());
}

} // namespace

QString load(const QString &path)
{
    const io::ReadResult read = io::readFile(QFile::encodeName(path).toStdString(), static_cast<std::size_t>(maxBytes));
    if (!read)
        fail(path, reasonFor(read));
    const QByteArray text = texttransforms::fileBytesToPane(
        QByteArrayView(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())));
    return windowtext::fromCodePage(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

} // namespace sendfile
