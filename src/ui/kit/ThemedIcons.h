#pragma once

#include "platform/IconTheme.h"

#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

// Icons from the user's and the system's icon folders, read as outside files (RegularFile) and decoded from their
// bytes: Qt's loader never opens a file there by name, so a pipe, a device or a huge file in a theme's folder is
// refused at once instead of holding the window. Main thread only.
namespace corvint::ThemedIcons {

// The image file drawn to fit a square of `pixels` (a drawing, .svg or .svgz, rendered at that size); null when the
// file is refused or holds no image.
QImage imageOfFile(const QString &path, int pixels);

// The theme's icon of that name drawn the same way, from the file made for that size or the nearest; null when no
// theme has it.
QImage image(const QString &name, int pixels);

// The theme's icon as an icon that takes the fitting file for each size it is drawn at; a null icon when no theme
// has it or its file is refused or no image.
QIcon icon(const QString &name);

// The folders and themes searched; none: the environment's folders with Qt's theme names (after
// Symbols::useDesktopIconTheme). Forgets every answer kept.
void setTheme(std::optional<IconTheme::Options> options);

} // namespace corvint::ThemedIcons
