#pragma once

#include <QString>

// Loading a file into the send pane: the bytes read whole by the one
// whole-file read (io::readFile: a regular file only, so a FIFO or a device
// is refused at once rather than waited on or read without end), taken one
// for one as Windows-1251 characters (no byte-order mark recognised), the
// text up to the first zero byte, every line break made CR LF.
namespace sendfile {

// Files larger than this are refused rather than read: the pane could not
// usefully hold them and reading them could exhaust memory.
constexpr qint64 maxBytes = 64LL * 1024 * 1024;

// The pane text of the file at path. Throws std::runtime_error naming the
// file and the reason, in the words of io::ReadResult::why(), when it cannot
// be read (also when it is not a regular file, or larger than maxBytes:
// "файл больше 65536 КиБ").
QString load(const QString &path);

} // namespace sendfile
