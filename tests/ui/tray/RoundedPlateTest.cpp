#include "ui/tray/RoundedPlate.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// The plate painted over a white canvas the widget's size.
QImage painted(RoundedPlate &plate, const QWidget &widget, const RoundedPlate::Look &look)
{
    QImage canvas(widget.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    plate.paint(painter, widget, look);
    return canvas;
}

} // namespace

// The image is kept between paints: each thing it is drawn from must make it again when it changes.
TEST(RoundedPlate, drawnAgainWhenSizeOrLookChanges)
{
    QWidget widget;
    widget.resize(60, 200); // taller than one band
    RoundedPlate plate;
    const RoundedPlate::Look red{Qt::red, QColor(), 1, 8, 0};

    QImage canvas = painted(plate, widget, red);
    EXPECT_EQ(canvas.pixelColor(30, 100), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(30, 190), QColor(Qt::red)) << "every band is copied";
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white)) << "the corner is round";
    const qint64 first = plate.image().cacheKey();
    painted(plate, widget, red);
    EXPECT_EQ(plate.image().cacheKey(), first) << "the same plate is reused";

    RoundedPlate::Look blue = red;
    blue.fill = Qt::blue;
    EXPECT_EQ(painted(plate, widget, blue).pixelColor(30, 100), QColor(Qt::blue));

    widget.resize(80, 100);
    canvas = painted(plate, widget, blue);
    EXPECT_EQ(plate.image().size(), QSize(80, 100));
    EXPECT_EQ(canvas.pixelColor(75, 50), QColor(Qt::blue)) << "the new width is filled";

    RoundedPlate::Look outlined = blue;
    outlined.outline = Qt::black;
    outlined.inset = 0.5;
    EXPECT_EQ(painted(plate, widget, outlined).pixelColor(40, 0), QColor(Qt::black));
}
