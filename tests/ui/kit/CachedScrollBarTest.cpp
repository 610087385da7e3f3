/*
 * Takes a CachedScrollBar and a plain QScrollBar through the same list of changes and compares
 * their grabs pixel by pixel after each one. The steps build on one another, since both bars keep
 * the size, range, value and palette of earlier steps, so their order matters. The drawings()
 * counter, read before and after the grab, tells whether that step made the kept drawing anew.
 */
#include "ui/kit/CachedScrollBar.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <functional>

using namespace corvint;

// The kept drawing must show what a plain scroll bar shows after every change of what it displays, and be made
// again only then.
TEST(CachedScrollBarTest, DrawsWhatAPlainScrollBarDrawsAndRedrawsOnlyOnAChange)
{
    CachedScrollBar cached(Qt::Vertical);
    QScrollBar plain(Qt::Vertical);
    struct Step {
        const char *what;
        std::function<void(QScrollBar &)> make;
        bool redraws;
    };
    const Step steps[] = {
        {"first drawing",
         [](QScrollBar &bar) {
             bar.resize(14, 300);
             bar.setRange(0, 1000);
             bar.setPageStep(300);
         },
         true},
        {"nothing changed", [](QScrollBar &) {}, false},
        {"scrolled", [](QScrollBar &bar) { bar.setValue(400); }, true},
        {"a longer range", [](QScrollBar &bar) { bar.setRange(0, 3000); }, true},
        {"taller", [](QScrollBar &bar) { bar.resize(14, 420); }, true},
        {"a dark palette",
         [](QScrollBar &bar) {
             QPalette palette = bar.palette();
             palette.setColor(QPalette::Button, QColor(40, 40, 44));
             palette.setColor(QPalette::Window, QColor(30, 30, 32));
             bar.setPalette(palette);
         },
         true},
        {"disabled", [](QScrollBar &bar) { bar.setEnabled(false); }, true},
        {"nothing changed again", [](QScrollBar &) {}, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.make(cached);
        step.make(plain);
        // Delivers what the change posted before the counter is read, so that a drawing made here
        // counts into `before` and not as the grab's.
        QApplication::processEvents();
        const int before = cached.drawings();
        const QImage ours = cached.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage theirs = plain.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(cached.drawings() > before, step.redraws);
        // The loops below read both images at the same coordinates, so a difference in size has to
        // end the test here.
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y);
                const QRgb b = theirs.pixel(x, y);
                // Keeps the largest difference of a single channel: red 200 against 201 passes the
                // limit of 1, 200 against 202 does not.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 1);
    }
}
