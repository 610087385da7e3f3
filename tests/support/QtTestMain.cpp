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
    // Tests on an X display keep off the desktop's session bus: Qt would put a tray icon into the developer's real
    // panel through it. Without a bus the tray is the test display's XEmbed one.
    else if (std::strcmp(platform, "xcb") == 0)
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvint-x11-tests", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
