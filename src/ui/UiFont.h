#pragma once

#include <QFont>

namespace corvint {

// The interface font at a size given in the design's points. The design's body text is 13 points; it becomes the
// desktop's own interface font size, and every other size keeps its proportion to it.
QFont uiFont(qreal designPoints, QFont::Weight weight = QFont::Normal);

} // namespace corvint
