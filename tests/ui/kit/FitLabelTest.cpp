/*
 * Checks how a label fits its text into a width, and that its kept text layout draws the same
 * pixels as QPainter::drawText. The drawing tests pair two helpers: painted() lets the label paint
 * itself once, and drawnText() draws the label's current fit directly as the reference. Since each
 * call of painted() is one paint, the number of calls decides whether drewKeptLayout() is expected
 * to be true. The fit is read from the label, so size, text and font must be set before
 * drawnText() is called.
 */
#include "ui/kit/FitLabel.h"
#include "ui/kit/UiFont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

using namespace corvint;

namespace {

TEST(FitLabelTest, ShrinksDownToFourFifthsBeforeItElides)
{
    const QFont font = uiFont(14, QFont::DemiBold);
    const QString text = QStringLiteral("10.52 GB of 16 GB in use");
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);

    // The cast cuts off the fraction, so 2 is added to be sure of enough room: a natural width of
    // 150.7 gives 152.
    const auto roomy = FitLabel::fit(text, font, static_cast<int>(natural) + 2);
    EXPECT_EQ(roomy.text, text);
    EXPECT_EQ(roomy.scale, 1);
    EXPECT_EQ(roomy.font.pointSizeF(), font.pointSizeF());

    // Nine tenths lies between the smallest scale, 0.8, and full size, so shrinking alone is
    // enough and the text stays whole.
    const int tight = static_cast<int>(natural * 0.9);
    const auto shrunk = FitLabel::fit(text, font, tight);
    EXPECT_EQ(shrunk.text, text);
    EXPECT_LT(shrunk.scale, 1);
    EXPECT_GE(shrunk.scale, 0.8);
    EXPECT_LE(QFontMetricsF(shrunk.font).horizontalAdvance(shrunk.text), tight);

    // Half the width is too little even at scale 0.8, so the font stops at that scale and the text
    // is cut to fit.
    const int narrow = static_cast<int>(natural * 0.5);
    const auto elided = FitLabel::fit(text, font, narrow);
    EXPECT_EQ(elided.scale, 0.8);
    EXPECT_DOUBLE_EQ(elided.font.pointSizeF(), font.pointSizeF() * 0.8);
    EXPECT_TRUE(elided.text.endsWith(QChar(0x2026))) << elided.text.toStdString();
    EXPECT_LE(QFontMetricsF(elided.font).horizontalAdvance(elided.text), narrow);
}

TEST(FitLabelTest, TheWidgetRefitsWhenItsWidthOrTextChanges)
{
    FitLabel label(QStringLiteral("Graphics memory 512.0 MB"), uiFont(13), DynamicColor::label());
    label.resize(label.sizeHint());
    EXPECT_EQ(label.currentFit().scale, 1);
    label.resize(label.sizeHint().width() / 2, label.height());
    EXPECT_TRUE(label.currentFit().text.endsWith(QChar(0x2026)));
    // The label is still at half width and was elided before. A short text returns to scale 1,
    // which shows that fitting starts from the full font and not from the last fit.
    label.setText(QStringLiteral("GPU"));
    EXPECT_EQ(label.currentFit().text, "GPU");
    EXPECT_EQ(label.currentFit().scale, 1);
}

const QColor kGround(28, 31, 36);
const QColor kInk(235, 240, 250, 150); // translucent, as the secondary label colours are

// The label painted without its background onto a ground, as over a chart.
QImage painted(FitLabel &label, qreal dpr)
{
    // The image is sized in device pixels while painting stays in logical ones: a label of 60 by
    // 20 at ratio 2 gives 120 by 40 pixels.
    QImage image(label.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(kGround);
    // DrawChildren without DrawWindowBackground leaves the ground visible behind the text.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What QPainter::drawText gives for the label's current fit.
QImage drawnText(const FitLabel &label, Qt::Alignment alignment, qreal dpr)
{
    QImage image(label.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(kGround);
    QPainter painter(&image);
    painter.setFont(label.currentFit().font);
    painter.setPen(kInk);
    painter.drawText(QRect(QPoint(), label.size()), static_cast<int>(alignment) | Qt::TextSingleLine,
                     label.currentFit().text);
    return image;
}

// A label shapes its text at its first paint and draws the kept layout at every later one; both must be what
// drawText gives, wherever the alignment, the fit (scaled down or elided), the script or the pixel ratio put it.
TEST(FitLabelTest, TheKeptLayoutDrawsWhatDrawTextDraws)
{
    const std::vector<QString> texts = {QStringLiteral("100%"),
                                        QStringLiteral("2.5 GB"),
                                        QStringLiteral("Graphics memory 512.0 MB"),
                                        QStringLiteral("Ünïcödé façade ǅ"),
                                        QString::fromUtf8("مرحبا بالعالم 42"),
                                        QStringLiteral("fi ffl AV Wa"),
                                        QStringLiteral("  42 % "),
                                        QString::fromUtf8("مرحبا 42 ")};
    const std::vector<Qt::Alignment> alignments = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                                   Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop,
                                                   Qt::AlignRight | Qt::AlignBottom};
    // A font set in pixels reports a point size of -1, so fitting it cannot go by the point size.
    QFont pixelFont = uiFont(12);
    pixelFont.setPixelSize(15);
    const std::vector<QFont> fonts = {withMonospacedDigits(uiFont(10)), uiFont(13, QFont::DemiBold), pixelFont};
    int compared = 0;
    for (const qreal dpr : {1.0, 2.0})
        for (const QFont &font : fonts)
            for (const QString &text : texts)
                for (const Qt::Alignment alignment : alignments)
                    for (const qreal widthShare : {2.0, 1.0, 0.85, 0.5})
                        for (const int extraHeight : {0, 7}) {
                            // A new label for every combination, so that its first paint has no
                            // layout to reuse.
                            FitLabel label(text, font, kInk);
                            label.setAlignment(alignment);
                            const QSize hint = label.sizeHint();
                            // A hint 100 wide gives 200, 100, 85 and 50: free room in which the
                            // alignment shows, an exact fit, a width that calls for shrinking and
                            // one that calls for eliding.
                            label.resize(static_cast<int>(hint.width() * widthShare), hint.height() + extraHeight);
                            const QImage expected = drawnText(label, alignment, dpr);
                            const QImage first = painted(label, dpr);
                            EXPECT_FALSE(label.drewKeptLayout());
                            const QImage second = painted(label, dpr);
                            ASSERT_TRUE(label.drewKeptLayout());
                            // A third paint shows that drawing the kept layout once does not alter
                            // it for the next time.
                            const QImage third = painted(label, dpr);
                            const auto where = [&] {
                                return text.toStdString() + " at " + std::to_string(label.width()) + "x" +
                                       std::to_string(label.height()) + ", alignment " +
                                       std::to_string(alignment.toInt()) + ", ratio " + std::to_string(dpr) +
                                       ", font " + label.currentFit().font.toString().toStdString();
                            };
                            ASSERT_EQ(first, expected) << where();
                            ASSERT_EQ(second, expected) << where();
                            ASSERT_EQ(third, expected) << where();
                            ++compared;
                        }
    // 1920 combinations; the count shows that no loop was left empty.
    EXPECT_EQ(compared, 2 * 3 * 8 * 5 * 4 * 2);
}

// Whatever changes what or where the label draws drops the kept layout: its next paints show the change.
TEST(FitLabelTest, AChangeDropsTheKeptLayout)
{
    FitLabel label(QStringLiteral("12.5 MB/s"), uiFont(11), kInk);
    // The spare 40 by 6 pixels let a change of alignment move the text.
    label.resize(label.sizeHint() + QSize(40, 6));
    // Shared with the alignment step below, so the reference is drawn with the alignment the label
    // has at that moment.
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The changes add up from step to step. The text of the same width matters because a check of
    // the width alone would miss it and leave the old digits on screen.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"text", [&] { label.setText(QStringLiteral("3.75 GB/s")); }},
        {"text of the same width", [&] { label.setText(QStringLiteral("3.76 GB/s")); }},
        {"alignment",
         [&] {
             alignment = Qt::AlignRight | Qt::AlignBottom;
             label.setAlignment(alignment);
         }},
        {"width", [&] { label.resize(label.width() - 33, label.height()); }},
        {"height", [&] { label.resize(label.width(), label.height() + 9); }},
        {"font", [&] { label.setFont(uiFont(14, QFont::DemiBold)); }},
        {"minimum scale", [&] { label.setMinimumScale(0.5); }},
    };
    // The first paint shapes the text and the second draws the kept layout, so there is something
    // to drop before the first change.
    painted(label, 1);
    painted(label, 1);
    ASSERT_TRUE(label.drewKeptLayout());
    for (const auto &[what, change] : changes) {
        change();
        // Compared twice after each change: the first paint must not show the old layout, and the
        // second draws the newly kept one.
        EXPECT_EQ(painted(label, 1), drawnText(label, alignment, 1)) << what;
        EXPECT_EQ(painted(label, 1), drawnText(label, alignment, 1)) << what;
        EXPECT_TRUE(label.drewKeptLayout()) << what;
    }
}

// Texts that drawText rewrites before laying them out (tabs, line breaks) are always left to it.
TEST(FitLabelTest, TextsDrawTextRewritesAreNotKept)
{
    for (const QString &text : {QStringLiteral("a\tb"), QStringLiteral("two\nlines"), QStringLiteral("x\u2028y")}) {
        FitLabel label(text, uiFont(12), kInk);
        label.resize(label.sizeHint() + QSize(30, 4));
        // Other texts are drawn from the kept layout at the second paint, so three paints are
        // enough to show that these never are.
        for (int paint = 0; paint < 3; ++paint) {
            EXPECT_EQ(painted(label, 1), drawnText(label, Qt::AlignLeft | Qt::AlignVCenter, 1));
            EXPECT_FALSE(label.drewKeptLayout());
        }
    }
}

} // namespace
