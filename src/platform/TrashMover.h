#pragma once

#include <QString>
#include <optional>

namespace corvint {

// Moves a file, folder or symbolic link (a dangling one too) into the user's home trash ($XDG_DATA_HOME/Trash), so
// the file manager can put it back. The name in the trash is reserved by creating its .trashinfo exclusively, so
// nothing already in the trash is ever replaced; the entry itself is renamed, never copied, so a file on another
// file system is refused.
namespace TrashMover {

// Nothing when moved, else why not.
std::optional<QString> moveToTrash(const QString &path, const QString &dataHome);

// $XDG_DATA_HOME when absolute, else ~/.local/share.
QString standardDataHome();

} // namespace TrashMover

} // namespace corvint
