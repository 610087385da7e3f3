#include "ui/kit/ShapeCache.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace corvint;

namespace {

// A red rectangle with a blue strip down its left side, drawn into the cache while `draws` counts the drawings.
void prepareSquare(ShapeCache &cache, int &draws, const QSize &size, qreal dpr, const ShapeCache::Key &key)
{
    cache.prepare(size, dpr, key, [&](QPainter &painter) {
        ++draws;
        painter.fillRect(QRect(QPoint(0, 0), size), key.first);
        painter.fillRect(QRect(0, 0, 3, size.height()), key.second);
    });
}

QImage drawn(const ShapeCache &cache, const QSize &size, const QRegion &region)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    cache.draw(painter, region);
    return image;
}

} // namespace

TEST(ShapeCache, drawsAgainOnlyWhenSizeScaleOrKeyChange)
{
    ShapeCache cache;
    int draws = 0;
    const ShapeCache::Key key{Qt::red, Qt::blue, 4};
    prepareSquare(cache, draws, QSize(40, 30), 1, key);
    prepareSquare(cache, draws, QSize(40, 30), 1, key);
    EXPECT_EQ(draws, 1);
    const struct {
        QSize size;
        qreal dpr;
        ShapeCache::Key key;
    } changes[] = {
        {QSize(41, 30), 1, key},
        {QSize(41, 30), 2, key},
        {QSize(41, 30), 2, {Qt::green, Qt::blue, 4}},
        {QSize(41, 30), 2, {Qt::green, Qt::black, 4}},
        {QSize(41, 30), 2, {Qt::green, Qt::black, 6}},
    };
    for (const auto &change : changes) {
        const int before = draws;
        prepareSquare(cache, draws, change.size, change.dpr, change.key);
        EXPECT_EQ(draws, before + 1);
    }
}

TEST(ShapeCache, aReleasedPictureKeepsNoPixelsAndIsDrawnAgainAlike)
{
    ShapeCache cache;
    int draws = 0;
    const QSize size(40, 30);
    const QRegion all(QRect(QPoint(0, 0), size));
    prepareSquare(cache, draws, size, 1, {Qt::red, Qt::blue, 4});
    const QImage shown = drawn(cache, size, all);
    ASSERT_GT(cache.keptBytes(), 0);

    cache.release();
    EXPECT_EQ(cache.keptBytes(), 0);
    QImage blank(size, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_EQ(drawn(cache, size, all), blank);
    prepareSquare(cache, draws, size, 1, {Qt::red, Qt::blue, 4});
    EXPECT_EQ(draws, 2) << "the same size, scale and key are drawn again after a release";
    EXPECT_EQ(drawn(cache, size, all), shown);
}

TEST(ShapeCache, copiesOnlyTheRegionAskedAtEveryScale)
{
    for (const qreal dpr : {1.0, 2.0}) {
        ShapeCache cache;
        int draws = 0;
        prepareSquare(cache, draws, QSize(40, 30), dpr, {Qt::red, Qt::blue, 4});
        const QImage image = drawn(cache, QSize(40, 30), QRegion(0, 0, 10, 30));
        EXPECT_EQ(image.pixelColor(5, 15), QColor(Qt::red)) << "inside the region, at scale " << dpr;
        EXPECT_EQ(image.pixelColor(1, 15), QColor(Qt::blue)) << "the strip, at scale " << dpr;
        EXPECT_EQ(image.pixelColor(20, 15), QColor(Qt::white)) << "outside the region, at scale " << dpr;
    }
    EXPECT_EQ(drawn(ShapeCache(), QSize(10, 10), QRegion(0, 0, 10, 10)).pixelColor(5, 5), QColor(Qt::white))
        << "nothing prepared, nothing drawn";
}

TEST(ShapeCache, edgeBandHoldsTheSidesAndCornersButNotTheMiddle)
{
    const QRegion band = ShapeCache::edgeBand(QRect(0, 0, 200, 100), 12);
    for (const QPoint inside : {QPoint(0, 50), QPoint(1, 50), QPoint(199, 50), QPoint(100, 0), QPoint(100, 99),
                                QPoint(13, 13), QPoint(186, 86)})
        EXPECT_TRUE(band.contains(inside)) << inside.x() << "," << inside.y();
    for (const QPoint outside : {QPoint(100, 50), QPoint(2, 50), QPoint(100, 2), QPoint(15, 15)})
        EXPECT_FALSE(band.contains(outside)) << outside.x() << "," << outside.y();
}

// A card's middle is copied as a fill, and tall parts in slices: every part of every region must look as the picture
// copied pixel for pixel, whatever the shape's colours, opacity and scale.
TEST(ShapeCache, aSolidMiddleDrawsAsThePictureDoes)
{
    for (const qreal dpr : {1.0, 1.5, 2.0}) {
        for (const QColor &fill : {QColor(250, 250, 252), QColor(40, 40, 44, 200)}) {
            SCOPED_TRACE(dpr);
            const QSize size(60, 290);
            ShapeCache cache;
            cache.prepare(size, dpr, {fill, {}, 10}, [&](QPainter &painter) {
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(QRectF(0, 0, 60, 290), 10, 10);
                painter.fillPath(path, fill);
            });
            for (const QRegion &region : {QRegion(0, 0, 60, 290), QRegion(5, 2, 20, 80) + QRegion(40, 30, 15, 55),
                                          QRegion(0, 0, 3, 290) + QRegion(57, 1, 3, 289)}) {
                QImage expected(size * dpr, QImage::Format_ARGB32_Premultiplied);
                expected.setDevicePixelRatio(dpr);
                expected.fill(QColor(200, 30, 30));
                QImage ours = expected;
                {
                    QPainter painter(&expected);
                    painter.setClipRegion(region);
                    QPixmap picture(size * dpr);
                    picture.setDevicePixelRatio(dpr);
                    picture.fill(Qt::transparent);
                    {
                        QPainter p(&picture);
                        p.setRenderHint(QPainter::Antialiasing);
                        QPainterPath path;
                        path.addRoundedRect(QRectF(0, 0, 60, 290), 10, 10);
                        p.fillPath(path, fill);
                    }
                    painter.drawPixmap(0, 0, picture);
                }
                {
                    QPainter painter(&ours);
                    cache.draw(painter, region);
                }
                EXPECT_EQ(ours, expected);
            }
        }
    }
}

// A window-sized frame or card keeps only the band along its sides; a middle that is not one colour keeps the whole
// picture. Either way every region draws as the whole picture copied.
TEST(ShapeCache, keepsOnlyTheRimOfAOneColouredMiddle)
{
    const QSize size(1180, 740);
    const auto frame = [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 18), 0.5));
        painter.drawRoundedRect(QRectF(0.25, 0.25, 1179.5, 739.5), 12, 12);
    };
    const auto gradient = [&](QPainter &painter) {
        QLinearGradient shade(0, 0, 0, 740);
        shade.setColorAt(0, Qt::white);
        shade.setColorAt(1, Qt::black);
        painter.fillRect(QRect(QPoint(0, 0), size), shade);
    };
    const struct {
        const char *name;
        std::function<void(QPainter &)> paint;
        bool whole;
    } shapes[] = {{"frame", frame, false}, {"gradient", gradient, true}};
    for (const auto &shape : shapes) {
        for (const qreal dpr : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(dpr));
            ShapeCache cache;
            cache.prepare(size, dpr, {Qt::black, {}, 12}, shape.paint);
            const qint64 full = static_cast<qint64>(qCeil(size.width() * dpr)) * qCeil(size.height() * dpr) * 4;
            if (shape.whole)
                EXPECT_EQ(cache.keptBytes(), full);
            else
                EXPECT_LT(cache.keptBytes(), full / 10);

            QImage expected(size * dpr, QImage::Format_ARGB32_Premultiplied);
            expected.setDevicePixelRatio(dpr);
            expected.fill(QColor(200, 30, 30));
            QImage ours = expected;
            const QRegion region = QRegion(0, 0, 1180, 740) - QRegion(300, 200, 50, 50);
            {
                QImage picture(size * dpr, QImage::Format_ARGB32_Premultiplied);
                picture.setDevicePixelRatio(dpr);
                picture.fill(Qt::transparent);
                {
                    QPainter p(&picture);
                    shape.paint(p);
                }
                QPainter painter(&expected);
                painter.setClipRegion(region);
                painter.drawImage(0, 0, picture);
            }
            {
                QPainter painter(&ours);
                cache.draw(painter, region);
            }
            EXPECT_EQ(ours, expected);
        }
    }
}

// A card that grows and shrinks with its rows keeps its picture: the bottom rim moves and the straight sides stretch,
// pixel for pixel as the shape drawn at the new height, fills and hairlines alike. A height that moves the rim by part
// of a device pixel, a new width, or a card too short for straight sides draws again.
TEST(ShapeCache, aCardOfAnotherHeightMovesItsBottomRimInsteadOfDrawingAgain)
{
    const qreal radius = 12;
    const struct {
        const char *name;
        std::function<void(QPainter &, const QSize &)> paint;
    } shapes[] = {
        {"fill",
         [&](QPainter &painter, const QSize &size) {
             painter.setRenderHint(QPainter::Antialiasing);
             QPainterPath path;
             path.addRoundedRect(QRectF(QPoint(0, 0), size), radius, radius);
             painter.fillPath(path, QColor(250, 250, 252));
         }},
        {"hairline",
         [&](QPainter &painter, const QSize &size) {
             painter.setRenderHint(QPainter::Antialiasing);
             painter.setPen(QPen(QColor(0, 0, 0, 18), 0.5));
             painter.drawRoundedRect(QRectF(QPoint(0, 0), size).adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25,
                                     radius - 0.25);
         }},
    };
    const auto whole = [](const auto &paint, const QSize &size, qreal dpr) {
        QImage picture(size * dpr, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(painter, size);
        return picture;
    };
    const struct {
        QSize size;
        bool drawsAt15; // at a scale of 1.5; at 1 and 2 every height is whole device pixels
        bool draws;
    } steps[] = {
        {{664, 144}, true, true},  {{664, 208}, false, false}, {{664, 176}, false, false},
        {{664, 40}, false, false}, {{664, 41}, true, false},   {{664, 300}, true, false},
        {{600, 300}, true, true},  {{600, 27}, true, true},    {{600, 144}, true, true},
    };
    for (const auto &shape : shapes) {
        for (const qreal dpr : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(dpr));
            ShapeCache cache;
            int draws = 0;
            for (const auto &step : steps) {
                SCOPED_TRACE(step.size.height());
                const int before = draws;
                cache.prepare(step.size, dpr, {Qt::black, {}, radius}, [&](QPainter &painter) {
                    ++draws;
                    shape.paint(painter, step.size);
                });
                EXPECT_EQ(draws - before, (dpr == 1.5 ? step.drawsAt15 : step.draws) ? 1 : 0);

                const QRect all(QPoint(0, 0), step.size);
                for (const QRegion &region :
                     {QRegion(all), QRegion(0, 0, 20, step.size.height()) +
                                        QRegion(all.adjusted(5, step.size.height() / 2, -5, 0))}) {
                    QImage expected(step.size * dpr, QImage::Format_ARGB32_Premultiplied);
                    expected.setDevicePixelRatio(dpr);
                    expected.fill(QColor(200, 30, 30));
                    QImage ours = expected;
                    {
                        QPainter painter(&expected);
                        painter.setClipRegion(region);
                        painter.drawImage(0, 0, whole(shape.paint, step.size, dpr));
                    }
                    {
                        QPainter painter(&ours);
                        cache.draw(painter, region);
                    }
                    EXPECT_EQ(ours, expected);
                }
            }
        }
    }
}
