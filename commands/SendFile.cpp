#include "SendFile.h"

#include "TextTransforms.h"
#include "client/WindowText.h"

#include <QFile>
#include <QFileInfo>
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
    if (QFileInfo(path).isDir())
        fail(path, QStringLiteral("это папка, а не файл"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());
    if (file.size() > maxBytes)
        fail(path, QStringLiteral("файл слишком велик (%1 байт, допустимо не более %2)").arg(file.size()).arg(maxBytes));
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        fail(path, file.errorString());
    if (bytes.size() > maxBytes)
        fail(path, QStringLiteral("файл слишком велик (допустимо не более %1 байт)").arg(maxBytes));
    const QByteArray text = texttransforms::fileBytesToPane(bytes);
    return windowtext::fromCodePage(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

} // namespace sendfile
