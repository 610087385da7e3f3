/*
 * Checks the desktop entry that starts the program at login: how it is written, read back as on or
 * off, removed, and matched with the index of installed applications. Each test works below a
 * temporary folder given as the configuration folder, so the autostart folder of the user running
 * it stays untouched. enable() and disable() return an error text, so std::nullopt stands for
 * success throughout. The last test follows an entry the whole way, from writing through the index
 * to the comparison with the executable.
 */
#include "platform/LoginItem.h"
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

const QString kID = QStringLiteral("com.brackenloft.corvint");

// The index looks for the program that TryExec names, so the file has to exist and be executable.
// False means that some step failed; the folders and the file made until then remain.
bool makeExecutable(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that can't be opened reads as empty, so a missing entry fails a comparison with its
// expected text.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(LoginItemTest, WritesAnAutostartEntryAndReadsItsState)
{
    QTemporaryDir config;
    LoginItem item(config.path(), kID);
    EXPECT_EQ(item.filePath(), config.filePath("autostart/com.brackenloft.corvint.desktop"));
    EXPECT_FALSE(item.isEnabled());

    ASSERT_EQ(item.enable("/usr/bin/corvint"), std::nullopt);
    // The whole text is compared, so the order of the keys and the last newline count as well.
    // TryExec is a plain path while Exec is a command line, which is why only Exec is quoted.
    EXPECT_EQ(readAll(item.filePath()), "[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Corvint\n"
                                        "Comment=" +
                                            LoginItem::comment() +
                                            "\n"
                                            "Icon=com.brackenloft.corvint\n"
                                            "TryExec=/usr/bin/corvint\n"
                                            "Exec=\"/usr/bin/corvint\"\n"
                                            "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(item.isEnabled());

    // A desktop switches an entry off by hiding it; other groups don't count.
    const struct {
        const char *text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHiddenThing=true\n", true},
        {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\n[Desktop Action x]\nX-GNOME-Autostart-enabled=false\n", true},
    };
    // Each text replaces the entry that enable() wrote. Spaces around the = don't matter,
    // HiddenThing must not pass for Hidden, and an entry whose main group has neither key counts
    // as on, as the last case shows.
    for (const auto &c : cases) {
        QFile file(item.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing writes out the buffered text; before that, isEnabled() could still find an empty
        // file.
        file.close();
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.text;
    }

    // True means that an error came back. A relative path is refused, and so is one with a
    // newline, which would end the Exec line in the middle and begin another.
    EXPECT_TRUE(item.enable("relative/corvint"));
    EXPECT_TRUE(item.enable("/opt/two\nlines"));
}

TEST(LoginItemTest, DisableRemovesTheEntryAndAnAbsentOneCountsAsRemoved)
{
    QTemporaryDir config;
    LoginItem item(config.path(), kID);
    EXPECT_EQ(item.disable(), std::nullopt) << "nothing to remove";
    ASSERT_EQ(item.enable("/usr/bin/corvint"), std::nullopt);
    EXPECT_EQ(item.disable(), std::nullopt);
    // Checked apart from isEnabled(), which would also be false for an entry that was merely
    // hidden and left in place.
    EXPECT_FALSE(QFileInfo::exists(item.filePath()));
    EXPECT_FALSE(item.isEnabled());
}

// Tests may run as root, whom permissions don't stop: each failure is made by what stands in the entry's place.
TEST(LoginItemTest, FailuresNameThePathAndTheReason)
{
    QTemporaryDir config;
    LoginItem item(config.path(), kID);

    // The autostart folder is a file.
    QFile blocker(config.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::optional<QString> error = item.enable("/usr/bin/corvint");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith("Couldn't write " + item.filePath() + ": ")) << error->toStdString();
    // The start of the message was compared above; this makes sure that some text follows the
    // colon.
    EXPECT_GT(error->size(), ("Couldn't write " + item.filePath() + ": ").size()) << "with a reason";

    // The entry's name is taken by a folder with something in it: neither written nor removed.
    ASSERT_TRUE(QFile::remove(config.filePath("autostart")));
    // mkpath makes the entry's own name a folder. It gets something inside because an empty folder
    // could still be removed, and then disable() might succeed.
    ASSERT_TRUE(QDir().mkpath(item.filePath() + "/inside"));
    error = item.enable("/usr/bin/corvint");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith("Couldn't write " + item.filePath() + ": ")) << error->toStdString();
    error = item.disable();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith("Couldn't remove " + item.filePath() + ": ")) << error->toStdString();
    EXPECT_TRUE(QFileInfo(item.filePath()).isDir());
}

TEST(LoginItemTest, ExecLineStartsExactlyThisExecutableWhateverItsPath)
{
    QTemporaryDir root;
    // These characters have a meaning in an Exec line. Quotes, dollar signs, backticks and
    // backslashes need escaping within the quoted path, and a single % would begin a field code.
    // Each path has to come through writing and reading unchanged.
    const QString names[] = {"plain/corvint", "with space/corvint", "quote\"dollar$tick`back\\slash/corvint",
                             "100% sure/corvint"};
    for (const QString &name : names) {
        const QString executable = root.filePath("bin/" + name);
        ASSERT_TRUE(makeExecutable(executable)) << name.toStdString();

        // The entry as written, installed where the applications index finds it.
        const QString config = root.filePath("config");
        ASSERT_EQ(LoginItem(config, kID).enable(executable), std::nullopt);
        const QString data = root.filePath("data");
        QDir().mkpath(data + "/applications");
        // QFile::copy doesn't overwrite, so from the second name on the entry of the previous one
        // has to go first.
        QFile::remove(data + "/applications/" + kID + ".desktop");
        ASSERT_TRUE(QFile::copy(LoginItem(config, kID).filePath(), data + "/applications/" + kID + ".desktop"));

        DesktopEntries::Options options;
        options.dataHome = data;
        const DesktopEntries entries(options);
        EXPECT_TRUE(LoginItem::isInstalledApp(entries, kID, executable)) << name.toStdString();
        // The same id isn't enough: a program started from another path, such as a build folder,
        // is not the installed one. The next line checks the reverse, the right path under an id
        // that isn't installed.
        EXPECT_FALSE(LoginItem::isInstalledApp(entries, kID, root.filePath("build/corvint")));
        EXPECT_FALSE(LoginItem::isInstalledApp(entries, "org.example.Other", executable));

        // Its TryExec names the same program: once that is gone the entry counts as an app no longer installed.
        ASSERT_TRUE(QFile::remove(executable));
        // Builds a new index, because the one above was made while the program still existed.
        EXPECT_FALSE(DesktopEntries(options).byID(kID)) << name.toStdString();
    }
}
