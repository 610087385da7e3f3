#pragma once

#include "model/MenuBarStyle.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

class QPainter;

namespace corvint {

// The readouts of the tray item. graph(), twoLines() and glyph() are the designed artwork at its own sizes, in black
// on transparency; the tray shows square variants of them (squareMarks() and friends), drawn at whatever size the
// tray asks for with every mark on whole device pixels, in an ink that suits the desktop's appearance.
namespace MenuBarReadout {

// 56 x 18: the last eight values as bars, the newest at the right, and the processor share.
QImage graph(double cpu, const std::vector<double> &history, qreal scale = 2);
// 50 x 20: "CPU" over "MEM", each with its share.
QImage twoLines(double cpu, double memory, qreal scale = 2);
// 18 x 18: a rounded outline with a tab and a pulse line.
QImage glyph(qreal scale = 2);

// A share as a whole percentage: 100 from 1 up (infinity too), 0 below 0 and for NaN, else rounded half away from
// zero (0.125 gives 13).
int percentValue(double value);
// percentValue() followed by "%".
QString pct(double value);
// The last eight values, zeros before them when there are fewer.
std::array<double, 8> lastEight(const std::vector<double> &history);
// A bar of the designed graph, in points: 13 from 1 up, else 13 times the value with a 1.5 stub (NaN counts as 0).
double barHeight(double value);

// What a square variant shows.
struct SquareReadout {
    MenuBarStyle style = MenuBarStyle::cpuGraph;
    double cpu = 0;
    double memory = 0;
    std::array<double, 8> bars{};
    // White ink on a dark plate; else black on a light one.
    bool darkAppearance = false;
};

// One line of digits placed in a square: the box it was fitted to and where its ink lands.
struct SquareText {
    QString text;
    QFont font;
    QRectF box;
    QPointF baseline;
    QRectF inked;
    // The font's place among the readout's own (its drawn texts are kept); -1: any other font.
    int fontId = -1;
};

// Everything a square variant draws, in device pixels of a square of `side`.
struct SquareMarks {
    int side = 0;
    QColor ink;
    QColor plate;
    QRectF plateRect;
    qreal plateRadius = 0;
    std::vector<QRect> bars;
    std::vector<SquareText> texts;
    // The glyph: outline (stroked), tab (filled) and pulse line (stroked), all at `stroke` width.
    QRectF frame;
    qreal frameRadius = 0;
    QRectF tab;
    qreal tabRadius = 0;
    QPolygonF pulse;
    qreal stroke = 0;
};

// The bar height in whole pixels for a bar area `height` pixels high: the full height from 1 up, at least a 1-pixel
// stub (NaN and negatives too).
int squareBarHeight(double value, int height);
SquareMarks squareMarks(const SquareReadout &readout, int side);
void paint(QPainter &painter, const SquareMarks &marks);
QImage square(const SquareReadout &readout, int side);
// The sizes a tray host may ask for.
const std::vector<int> &squareSizes();
// Tells two readouts apart by what they draw at every size in squareSizes() and at `extraSide` (0: none): equal
// keys draw the same pixels.
QString squareKey(const SquareReadout &readout, int extraSide = 0);

} // namespace MenuBarReadout

} // namespace corvint
