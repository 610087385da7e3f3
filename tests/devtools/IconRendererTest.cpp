/*
 * Judges the icon renderer by what it produces: the set of PNG files, the tile's shape and shadow,
 * the detail that depends on size, and an SVG that must look like the bitmap. Several sample
 * points are given on a 1024-unit grid and converted to pixels, so one point can be tried at
 * different sizes. Colours there are compared within a tolerance, so slight blending doesn't fail
 * a test.
 */
#include "ui/devtools/IconRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace corvint;

namespace {

// A point of the 1024-unit grid (y up) at this size, in pixels.
QColor at(const QImage &image, double gx, double gy)
{
    // QImage counts rows from the top, so y is turned over. At 64 pixels s is 0.0625, and grid
    // point (710, 412) lands on pixel (44, 38). A gy of 0 would give the row just past the image.
    const double s = image.width() / 1024.0;
    return image.pixelColor(static_cast<int>(gx * s), static_cast<int>((1024 - gy) * s));
}

// Alpha is left out, so a transparent pixel can match on its colour alone.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

const QColor accent(42, 120, 214);

} // namespace

TEST(IconRendererTest, WritesEverySizeAndOverwrites)
{
    QTemporaryDir dir;
    // Neither level of this path exists yet, so the first write has to create both.
    const QString folder = dir.filePath("made/here");
    ASSERT_TRUE(IconRenderer::write(folder));
    for (const int side : IconRenderer::sizes) {
        const QImage image(folder + QStringLiteral("/icon_%1.png").arg(side));
        EXPECT_EQ(image.size(), QSize(side, side)) << side;
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 7);

    const QString path = folder + "/icon_16.png";
    // A 4 by 4 picture under a real icon's name lets the size check tell a rewritten file from one
    // left alone.
    QImage junk(4, 4, QImage::Format_RGB32);
    junk.fill(Qt::red);
    ASSERT_TRUE(junk.save(path));
    ASSERT_TRUE(IconRenderer::write(folder));
    EXPECT_EQ(QImage(path).size(), QSize(16, 16)) << "a second call overwrites";
}

TEST(IconRendererTest, UnwritableFolderIsReported)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A folder below a plain file can't exist, even for root.
    EXPECT_FALSE(IconRenderer::write(dir.filePath("file/icons")));
}

TEST(IconRendererTest, TileShapeAndRowsBySize)
{
    const QImage large = IconRenderer::render(1024);
    EXPECT_EQ(large.pixelColor(512, 512).alpha(), 255) << "the middle of the tile is opaque";
    EXPECT_EQ(large.pixelColor(2, 2).alpha(), 0) << "the corner outside the rounded tile is clear";
    EXPECT_EQ(large.pixelColor(1021, 3).alpha(), 0);
    // The tile ends at 924; its shadow, 12 lower and blurred, shows below it and fades out.
    EXPECT_GT(large.pixelColor(512, 940).alpha(), 0) << "the shadow falls below the tile";
    EXPECT_LT(large.pixelColor(512, 940).alpha(), 128);
    EXPECT_EQ(large.pixelColor(512, 1010).alpha(), 0);

    // The first row's pill (628, 394) to (792, 430) on the grid: accent from 64 pixels on, card below 64.
    struct Case {
        int side;
        bool rows;
    };
    for (const Case c : {Case{16, false}, Case{32, false}, Case{64, true}, Case{128, true}, Case{512, true}}) {
        const QImage image = IconRenderer::render(c.side);
        EXPECT_EQ(near(at(image, 710, 412), accent, 40), c.rows)
            << c.side << " " << at(image, 710, 412).name().toStdString();
    }
    // The slot in the clip is the same at every size.
    EXPECT_TRUE(near(at(IconRenderer::render(256), 512, 808), QColor(58, 64, 72), 12));
}

TEST(IconRendererTest, SvgMatchesTheBitmap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("icon.svg");
    ASSERT_TRUE(IconRenderer::writeSvg(path));
    QSvgRenderer svg(path);
    ASSERT_TRUE(svg.isValid());
    QImage fromSvg(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the SVG needn't paint every one of them, so the
    // picture must start out clear.
    fromSvg.fill(Qt::transparent);
    {
        QPainter painter(&fromSvg);
        svg.render(&painter, QRectF(0, 0, 256, 256));
    }
    const QImage bitmap = IconRenderer::render(256);
    double total = 0;
    int far = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = fromSvg.pixel(x, y);
            const QRgb b = bitmap.pixel(x, y);
            // The worst channel decides: a pixel off by 10 in red and 50 in alpha gives 50, which
            // is over 48 and counts as far.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            total += d;
            if (d > 48)
                ++far;
        }
    // The mean catches a faint shift over the whole picture, the count a strong one in a small
    // area. 256 * 256 / 200 is 327 in integers, so at most 326 pixels may be far off.
    EXPECT_LT(total / (256.0 * 256.0), 3.0);
    EXPECT_LT(far, 256 * 256 / 200) << "only edge pixels may differ much";
}
