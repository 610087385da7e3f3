#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvint {

// Reading a file that must be an ordinary file of its own: a link, a FIFO or a device at the path is refused before
// anything is read, so a read can neither block nor follow the entry somewhere else.
namespace RegularFile {

// The whole content; none when the path is not a regular file (links not followed), is larger than maxBytes or
// cannot be read.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes);

} // namespace RegularFile

} // namespace corvint
