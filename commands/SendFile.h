#pragma once

#include <QString>

// Loading a file into the send pane: the bytes read whole, taken one for one
// as Windows-1251 characters (no byte-order mark recognised), the text up to
// the first zero byte, every line break made CR LF.
namespace sendfile {

// Files larger than this are refused rather than read: the pane could not
// usefully hold them and reading them could exhaust memory.
constexpr qint64 maxBytes = 64LL * 1024 * 1024;

// The pane text of the file at path. Throws std::runtime_error naming the
// file and the system's reason when it cannot be read.
QString load(const QString &path);

} // namespace sendfile
