/*
 * Feeds hand-built window lists to WindowApps::collect and compares the app list that comes back,
 * row by row and in order, then checks installFolder on a table of paths. No window is opened: the
 * desktop entries come from the fixtures folder, and the executable of a pid from a function the
 * test passes in. The expected rows therefore depend on the fixture entries as much as on the
 * code.
 */
#include "platform/WindowApps.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvint;
using Type = DesktopWindow::Type;

namespace {

// CORVINT_FIXTURES has to be defined by the build as a string literal, since it is joined to the
// rest of the path at compile time.
const QString fixtures = QStringLiteral(CORVINT_FIXTURES "/desktop");

DesktopEntries fixtureEntries()
{
    DesktopEntries::Options o;
    o.dataDirs = {fixtures + QStringLiteral("/system")};
    return DesktopEntries(o);
}

// Fields not set here keep the defaults of DesktopWindow, and the expected rows rely on them: a
// window counts as hidden or kept out of the taskbar only where a test says so.
DesktopWindow window(std::uint32_t id, std::int32_t pid, Type type = Type::normal)
{
    DesktopWindow w;
    w.id = id;
    w.pid = pid;
    w.type = type;
    return w;
}

} // namespace

TEST(WindowApps, OneAppPerPidWithItsKindHiddenAndActiveFlags)
{
    std::vector<DesktopWindow> windows;
    windows.push_back(window(1, 300, Type::utility)); // accessory alone
    auto hiddenMain = window(2, 100);                 // regular, minimised; its palette stays up
    hiddenMain.hidden = true;
    windows.push_back(hiddenMain);
    windows.push_back(window(3, 100, Type::utility));
    auto skip = window(4, 200); // normal but kept out of the taskbar: accessory
    skip.skipTaskbar = true;
    skip.hidden = true;
    windows.push_back(skip);
    windows.push_back(window(5, 0)); // no pid: skipped
    windows.push_back(window(6, 400, Type::dialog));
    windows.push_back(window(7, 400, Type::other)); // a dock window doesn't change a regular app
    auto second = window(8, 400);
    second.hidden = true;
    windows.push_back(second);

    const auto apps = WindowApps::collect(windows, 400, fixtureEntries(), {});
    struct Expect {
        std::int32_t pid;
        AppInfo::Kind kind;
        bool hidden;
        bool active;
    };
    // Eight windows give four apps, in the order each pid first appears in the list. An app can be
    // hidden while one of its windows shows: pid 100 is, because its normal window 2 is hidden and
    // the visible palette 3 doesn't count. Pid 400 isn't, because dialog 6 shows although normal
    // window 8 is hidden.
    const Expect expected[] = {
        {300, AppInfo::Kind::accessory, false, false},
        {100, AppInfo::Kind::regular, true, false},
        {200, AppInfo::Kind::accessory, true, false},
        {400, AppInfo::Kind::regular, false, true}, // its dialog is still up
    };
    // Stops the test on a different count, as the loop indexes both lists by the same number.
    ASSERT_EQ(apps.size(), std::size(expected));
    for (std::size_t i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps[i].pid, expected[i].pid) << i;
        EXPECT_EQ(apps[i].kind, expected[i].kind) << i;
        EXPECT_EQ(apps[i].isHidden, expected[i].hidden) << i;
        EXPECT_EQ(apps[i].isActive, expected[i].active) << i;
    }
}

TEST(WindowApps, NamesAndIdentifiersComeFromTheDesktopEntryFirst)
{
    // Pids 5, 50 and 60 are left out on purpose: the lookup below answers them with a null string,
    // as for a process whose executable can't be read.
    const std::map<std::int32_t, QString> executables = {
        {10, "/opt/example/viewer/bin/viewer"}, // its entry found through the executable
        {20, "/usr/bin/unknown-tool"},
        {30, "/opt/vendor/thing.app/thing"},
        {40, "/usr/bin/plain"},
    };
    std::vector<DesktopWindow> windows;
    auto byClass = window(1, 5);
    byClass.wmClass = "viewermain"; // StartupWMClass of the viewer entry
    windows.push_back(byClass);
    windows.push_back(window(2, 10));
    auto noEntry = window(3, 20);
    noEntry.wmClass = "Unknown-tool";
    windows.push_back(noEntry);
    windows.push_back(window(4, 30));
    windows.push_back(window(5, 40));
    windows.push_back(window(6, 50)); // nothing readable at all
    auto byID = window(7, 60);
    byID.applicationID = "org.example.Editor";
    byID.wmClass = "ViewerMain"; // the application id is more specific than the class
    windows.push_back(byID);

    const auto apps = WindowApps::collect(windows, 0, fixtureEntries(), [&](std::int32_t pid) {
        const auto it = executables.find(pid);
        return it == executables.end() ? QString() : it->second;
    });
    // An unset optional differs from one holding an empty string, so a missing identifier or
    // folder must come back as no value at all.
    struct Expect {
        const char *name;
        std::optional<QString> bundleID;
        std::optional<QString> bundlePath;
    };
    // The name falls back step by step: the entry's name, the window class (pid 20 gives
    // "Unknown-tool", not the executable's "unknown-tool"), the executable's file name (pid 40
    // gives "plain"), and last "App". The folder comes from the executable alone: pids 5 and 10
    // share the viewer entry, but only pid 10 has a path to derive it from.
    const Expect expected[] = {
        {"Viewer", "org.example.Viewer", std::nullopt},
        {"Viewer", "org.example.Viewer", "/opt/example/viewer"},
        {"Unknown-tool", std::nullopt, std::nullopt},
        {"thing", std::nullopt, "/opt/vendor/thing.app"},
        {"plain", std::nullopt, std::nullopt},
        {"App", std::nullopt, std::nullopt},
        {"Editor (system)", "org.example.Editor", std::nullopt},
    };
    ASSERT_EQ(apps.size(), std::size(expected));
    for (std::size_t i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps[i].name, QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(apps[i].bundleID, expected[i].bundleID) << i;
        EXPECT_EQ(apps[i].bundlePath, expected[i].bundlePath) << i;
    }
}

TEST(WindowApps, InstallFolderOnlyForProgramsInAFolderOfTheirOwn)
{
    // The Steam path below lies in this home folder, so its result doesn't depend on who runs the
    // test.
    setenv("HOME", "/home/someone", 1);
    // A final bin folder is dropped, so /opt/example/viewer/bin/viewer gives /opt/example/viewer,
    // while another subfolder such as program stays. Below /tmp/.mount_Tool1a2b the usr goes as
    // well, but below /snap/app/12 it stays. Folders shared by many programs, a file directly in
    // /opt, a relative path and an empty one give no folder.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"/usr/lib/firefox-esr/firefox-esr", "/usr/lib/firefox-esr"},
        {"/opt/google/chrome/chrome", "/opt/google/chrome"},
        {"/opt/example/viewer/bin/viewer", "/opt/example/viewer"},
        {"/usr/lib/libreoffice/program/soffice.bin", "/usr/lib/libreoffice/program"},
        {"/snap/app/12/usr/bin/app", "/snap/app/12/usr"},
        {"/tmp/.mount_Tool1a2b/usr/bin/tool", "/tmp/.mount_Tool1a2b"},
        {"/home/someone/.local/share/Steam/ubuntu12_32/steam", "/home/someone/.local/share/Steam/ubuntu12_32"},
        {"/usr/bin/xterm", std::nullopt},
        {"/usr/libexec/gnome-terminal-server", std::nullopt},
        {"/usr/lib/x86_64-linux-gnu/xfce4/panel/wrapper-2.0", std::nullopt},
        {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", std::nullopt},
        {"/opt/tool", std::nullopt},
        {"relative/path/app", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[exe, folder] : cases)
        EXPECT_EQ(WindowApps::installFolder(QString::fromUtf8(exe)), folder) << exe;
}
