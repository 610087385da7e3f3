#pragma once

#include <QFont>

#include <functional>

namespace corvint {

// The interface font at a size given in the design's points. The design's body text is 13 points; it becomes the
// desktop's own interface font size, and every other size keeps its proportion to it.
QFont uiFont(qreal designPoints, QFont::Weight weight = QFont::Normal);

// A font whose ten digits share one advance, so right-aligned figures never jiggle: the font itself when its digits
// already do, otherwise DejaVu Sans at the same size and weight. Cached per font.
QFont withMonospacedDigits(const QFont &font);
// The same choice with the test of the digits given, for fonts the machine lacks.
QFont withMonospacedDigits(const QFont &font, const std::function<bool(const QFont &)> &digitsShareOneAdvance);
bool digitsShareOneAdvance(const QFont &font);

} // namespace corvint
