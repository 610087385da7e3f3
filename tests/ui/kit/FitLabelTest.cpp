#include "ui/kit/FitLabel.h"
#include "ui/kit/UiFont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

TEST(FitLabelTest, ShrinksDownToFourFifthsBeforeItElides)
{
    const QFont font = uiFont(14, QFont::DemiBold);
    const QString text = QStringLiteral("10.52 GB of 16 GB in use");
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);

    const auto roomy = FitLabel::fit(text, font, static_cast<int>(natural) + 2);
    EXPECT_EQ(roomy.text, text);
    EXPECT_EQ(roomy.scale, 1);
    EXPECT_EQ(roomy.font.pointSizeF(), font.pointSizeF());

    const int tight = static_cast<int>(natural * 0.9);
    const auto shrunk = FitLabel::fit(text, font, tight);
    EXPECT_EQ(shrunk.text, text);
    EXPECT_LT(shrunk.scale, 1);
    EXPECT_GE(shrunk.scale, 0.8);
    EXPECT_LE(QFontMetricsF(shrunk.font).horizontalAdvance(shrunk.text), tight);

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
    label.setText(QStringLiteral("GPU"));
    EXPECT_EQ(label.currentFit().text, "GPU");
    EXPECT_EQ(label.currentFit().scale, 1);
}

} // namespace
