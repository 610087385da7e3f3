// The main of every test binary that needs a QApplication: the offscreen platform, unless the test asks for xcb
// through QT_QPA_PLATFORM (the x11 tests do).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    // X11 asked for without a display: its tests skip rather than the whole binary failing to start.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const char *display = std::getenv("DISPLAY");
    if (!platform || (std::strcmp(platform, "xcb") == 0 && (!display || !*display)))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
