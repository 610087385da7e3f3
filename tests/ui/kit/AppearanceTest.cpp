/*
 * Checks how the shared Appearance decides between light and dark from three inputs: a forced
 * override, a desktop preference and the application's palette. The override wins over the other
 * two, and clearing it lets them show again. Appearance and the palette are process-wide, so the
 * fixture resets both around each of its tests and counts the change signals in between.
 */
#include "ui/kit/Appearance.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// Each test starts from the application's own light palette with nothing forced, and leaves it so.
class AppearanceTest : public ::testing::Test {
protected:
    // The order matters: both settings are cleared before the light palette is installed and
    // saved, and the signal is connected last so that this preparation is not counted in changes.
    void SetUp() override
    {
        appearance().setOverride(std::nullopt);
        appearance().setDesktopPreference(std::nullopt);
        QApplication::setPalette(Appearance::standardPalette(false));
        original = QApplication::palette();
        connection = QObject::connect(&appearance(), &Appearance::changed, [this] { ++changes; });
    }
    void TearDown() override
    {
        // Disconnected first because the lambda captures this fixture, which the shared Appearance
        // outlives, and the resets below may signal again.
        QObject::disconnect(connection);
        appearance().setOverride(std::nullopt);
        appearance().setDesktopPreference(std::nullopt);
        QApplication::setPalette(original);
    }
    static Appearance &appearance() { return Appearance::shared(); }

    QPalette original;
    QMetaObject::Connection connection;
    int changes = 0;
};

} // namespace

TEST(AppearanceRule, darkWhenTheWindowColourIsDark)
{
    EXPECT_TRUE(Appearance::isDark(QPalette(QColor(28, 28, 30))));
    // The two greys pin the threshold: 127 still counts as dark, 128 is already light. A QPalette
    // built from one colour uses it as the window colour too.
    EXPECT_TRUE(Appearance::isDark(QPalette(QColor(127, 127, 127))));
    EXPECT_FALSE(Appearance::isDark(QPalette(QColor(128, 128, 128))));
    EXPECT_FALSE(Appearance::isDark(QPalette(QColor(243, 243, 245))));
    EXPECT_TRUE(Appearance::isDark(Appearance::standardPalette(true)));
    EXPECT_FALSE(Appearance::isDark(Appearance::standardPalette(false)));
}

TEST_F(AppearanceTest, overrideReplacesThePaletteAndGivesItBack)
{
    ASSERT_FALSE(appearance().isDark());
    appearance().setOverride(true);
    EXPECT_TRUE(appearance().isDark());
    EXPECT_TRUE(Appearance::isDark(QApplication::palette())) << "Qt's own controls turn dark too";
    // At least one, since the number of signals per switch is not fixed by this test.
    EXPECT_GE(changes, 1);

    appearance().setOverride(false);
    EXPECT_FALSE(appearance().isDark());

    appearance().setOverride(std::nullopt);
    EXPECT_FALSE(appearance().isDark());
    EXPECT_EQ(QApplication::palette(), original) << "the application's own palette comes back";
}

TEST_F(AppearanceTest, overrideWinsOverTheDesktopPreference)
{
    // The preference stays set while light is forced, so clearing the override returns to dark,
    // and only clearing the preference as well brings the original palette back.
    appearance().setDesktopPreference(true);
    EXPECT_TRUE(appearance().isDark());
    appearance().setOverride(false);
    EXPECT_FALSE(appearance().isDark());
    appearance().setOverride(std::nullopt);
    EXPECT_TRUE(appearance().isDark());
    appearance().setDesktopPreference(std::nullopt);
    EXPECT_EQ(QApplication::palette(), original);
}

TEST_F(AppearanceTest, aPaletteSetElsewhereIsFollowedUnlessSomethingIsForced)
{
    QApplication::setPalette(QPalette(QColor(30, 30, 32)));
    EXPECT_TRUE(appearance().isDark()) << "a dark desktop palette is a dark appearance";
    EXPECT_GE(changes, 1);

    appearance().setOverride(false);
    EXPECT_FALSE(appearance().isDark());
    // The desktop switches palettes while light is forced: light holds, and the new palette is what comes back.
    const QPalette desktopDark(QColor(20, 20, 22));
    QApplication::setPalette(desktopDark);
    EXPECT_FALSE(appearance().isDark());
    appearance().setOverride(std::nullopt);
    // The palette from before the override had window colour 30, 30, 32, so finding 20, 20, 22
    // shows that the later one was remembered.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktopDark.color(QPalette::Window));
}
