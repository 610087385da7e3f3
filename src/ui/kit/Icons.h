#pragma once

#include "core/ProcSample.h"
#include "platform/AppInfo.h"

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

// Icons with their caches: the generic program icon, symbols at a size and weight, the large icon of a file.
// Main thread only: the caches have no lock, and pixmaps belong to the GUI thread anyway.
namespace corvint::Icons {

// The generic icon of an executable file, 16 x 16.
QPixmap executable();

// The symbol in black, for tinting, in a square of symbolSide(size) logical pixels; null for a name the symbol
// table does not know (and then nothing is cached, so the name is looked up again next time). Cached under
// symbolKey(name, size, weight). No glyph here has weights of its own: the weight only tells the keys apart.
QPixmap symbol(const QString &name, qreal size, QFont::Weight weight = QFont::Normal);
// The same symbol in one colour.
QPixmap symbol(const QString &name, qreal size, QFont::Weight weight, const QColor &tint);

// A symbol as an icon for menus and tool bars, drawn in the palette's text colour (dimmed when disabled) at the
// moment it is drawn; a null icon for an unknown name.
QIcon symbolIcon(const QString &name);

// "name|size|weight", the numbers written as 13.0 or 12.5.
QString symbolKey(const QString &name, qreal size, QFont::Weight weight);
// The side in logical pixels of a symbol of `size` points: a glyph is a little taller than the text beside it.
int symbolSide(qreal size);
bool isSymbolCached(const QString &key);

// A file's icon as a 48 x 48 image backed by a 96 x 96 bitmap, rendered once per path and kept; null for an empty
// path or when there is no icon for it.
QPixmap large(const QString &path);
bool isLargeCached(const QString &path);

// The icon of the bundle that holds the process's executable (or of the outermost app on its path): large() of
// that bundle, or executable() when the bundle has no icon. Nothing when the executable lies in no bundle.
std::optional<QPixmap> forProcess(const ProcSample &sample);

// The icon of a running app's desktop entry (its bundle id is the entry's id): a theme icon name or an icon file,
// rendered like large() and kept per id. Nothing when the app has no id, no entry or its entry no icon.
std::optional<QPixmap> forApp(const AppInfo &app);
// A desktop entry's Icon (a theme icon name or an icon file) drawn like large(), not kept; null when there is none.
QPixmap entryIcon(const QString &icon);
// Where forApp() finds an entry's Icon by the app's id. The default (and an empty function) is the process-wide
// index of installed entries.
using AppEntries = std::function<std::optional<QString>(const QString &bundleID)>;
void setAppEntries(AppEntries lookup);
bool isAppIconCached(const QString &bundleID);

// Where large() takes a file's icon from. The default is workspaceIcon().
using WorkspaceIcons = std::function<QIcon(const QString &path)>;
void setWorkspaceIcons(WorkspaceIcons provider);
// The icon theme's icon for the file's type.
QIcon fileTypeIcon(const QString &path);
// A desktop entry file stands for its app: the Icon it names; any other file, or an entry without a usable Icon, its
// file-type icon.
QIcon workspaceIcon(const QString &path);

} // namespace corvint::Icons
