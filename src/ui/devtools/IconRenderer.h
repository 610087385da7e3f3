#pragma once

#include <QImage>
#include <QString>

#include <array>

class QPainter;

namespace corvint {

// Draws the application icon in code: one drawing on a 1024-unit grid, origin bottom left and y up, scaled to each
// size, with a simpler card and a bolder line for the two smallest sizes.
namespace IconRenderer {

inline constexpr std::array<int, 7> sizes{16, 32, 64, 128, 256, 512, 1024};

// Creates the folder and writes icon_<N>.png for every size; false when a file could not be written (the files
// written before stay). Prints nothing.
bool write(const QString &folder);

// Writes the icon as a 1024-unit SVG; its shadows are embedded bitmaps (SVG output knows no blur).
bool writeSvg(const QString &path);

// The icon at side x side pixels on a transparent background.
QImage render(int side);

// Draws the icon into the painter's current coordinates, filling (0, 0, side, side). No painter, or one that is not
// painting, draws nothing.
void draw(QPainter *painter, qreal side);

} // namespace IconRenderer

} // namespace corvint
