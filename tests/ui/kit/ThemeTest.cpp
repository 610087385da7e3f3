#include "ui/kit/Theme.h"
#include "ui/kit/Appearance.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvint;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Components in 0..255, compared to half a step.
void expectColor(const QColor &actual, double r, double g, double b, double alpha, const std::string &what)
{
    EXPECT_NEAR(actual.redF() * 255, r, 0.5) << what;
    EXPECT_NEAR(actual.greenF() * 255, g, 0.5) << what;
    EXPECT_NEAR(actual.blueF() * 255, b, 0.5) << what;
    EXPECT_NEAR(actual.alphaF(), alpha, 0.002) << what;
}

} // namespace

TEST(Theme, heatInLightWalksTheRamp)
{
    struct Case {
        double value;
        double r, g, b;
    };
    const Case cases[] = {
        {0, 241, 246, 254},       {-0.3, 241, 246, 254}, // below the range: the faintest colour
        {0.2, 227, 238, 252},                            // exactly on ramp colour 1
        {0.5, 194, 218.5, 248.5},                        // half way between ramp colours 2 and 3
        {0.9, 146, 189.5, 241.5},                        // the last segment blends 4 into 5
        {1, 134, 182, 239},       {1.7, 134, 182, 239},  {kNaN, 134, 182, 239},
    };
    for (const auto &c : cases)
        expectColor(Theme::heat(c.value, false), c.r, c.g, c.b, 1, "value " + std::to_string(c.value));
}

TEST(Theme, heatInDarkIsOneBlueOfRisingAlpha)
{
    const std::pair<double, double> cases[] = {{0, 0.1}, {-2, 0.1}, {0.5, 0.31}, {1, 0.52}, {3, 0.52}, {kNaN, 0.52}};
    for (const auto &[value, alpha] : cases)
        expectColor(Theme::heat(value, true), 57, 135, 229, alpha, "value " + std::to_string(value));
}

TEST(Theme, dynamicColoursFollowTheViewsAppearance)
{
    EXPECT_FALSE(Theme::isDark(nullptr)) << "no view counts as light";

    QWidget light;
    light.setPalette(QPalette(QColor(236, 236, 236)));
    QWidget dark;
    dark.setPalette(QPalette(QColor(40, 40, 40)));
    ASSERT_FALSE(Theme::isDark(&light));
    ASSERT_TRUE(Theme::isDark(&dark));

    expectColor(Theme::canvas().resolve(&light), 243, 243, 245, 1, "canvas light");
    expectColor(Theme::canvas().resolve(&dark), 28, 28, 30, 1, "canvas dark");
    expectColor(Theme::card().resolve(&light), 255, 255, 255, 1, "card light");
    expectColor(Theme::card().resolve(&dark), 40, 40, 42, 1, "card dark");
    expectColor(Theme::hairline().resolve(&light), 0, 0, 0, 0.07, "hairline light");
    expectColor(Theme::hairline().resolve(&dark), 255, 255, 255, 0.07, "hairline dark");
}
