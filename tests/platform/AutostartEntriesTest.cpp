/*
 * Checks which desktop entries start at login and what switching or removing one writes to disk. A
 * temporary tree holds a system folder and a user's folder, and a user's file takes the place of
 * the system file with the same name. The tests change entries through the class under test, then
 * read the files back and list the entries again. System files must stay as they are, so switching
 * one off puts a hiding copy in the user's folder, and switching it on takes away that copy or
 * just its Hidden line.
 */
#include "platform/AutostartEntries.h"

#include "support/FixtureTree.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

class AutostartTest : public ::testing::Test {
protected:
    // Each file stands for one rule of the listing: hidden, switched off by the GNOME key, bound
    // to or barred from a desktop, a TryExec that isn't installed, overridden by the user, of
    // another type, or without the .desktop suffix.
    void SetUp() override
    {
        tree.write("/bin/present", "");
        std::filesystem::permissions(tree.path() + "/bin/present", std::filesystem::perms::owner_all);
        const std::string head = "[Desktop Entry]\nType=Application\n";
        // Adds the common head; the two files that must lack a proper head or suffix are written
        // directly below.
        auto entry = [&](const std::string &file, const std::string &body) { tree.write(file, head + body); };
        entry("/etc/xdg/autostart/tray.desktop", "Name=Tray\nName[de]=Leiste\nExec=present --tray\n");
        entry("/etc/xdg/autostart/hidden.desktop", "Name=Hidden\nHidden=true\nExec=present\n");
        entry("/etc/xdg/autostart/gnome-off.desktop", "Name=Off\nX-GNOME-Autostart-enabled=false\nExec=present\n");
        entry("/etc/xdg/autostart/kde-only.desktop", "Name=KDE\nOnlyShowIn=KDE;\nExec=present\n");
        entry("/etc/xdg/autostart/not-gnome.desktop", "Name=NotGnome\nNotShowIn=GNOME;\nExec=present\n");
        entry("/etc/xdg/autostart/no-tryexec.desktop", "Name=Gone\nTryExec=not-installed\nExec=present\n");
        entry("/etc/xdg/autostart/overridden.desktop", "Name=System Copy\nExec=present\n");
        entry("/etc/xdg/autostart/link.desktop", "Name=Link\nExec=/usr/bin/true\n");
        tree.write("/etc/xdg/autostart/not-app.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=x\n");
        tree.write("/etc/xdg/autostart/readme.txt", head + "Name=Text\n");
        // The same file name as a system entry, so only this copy should be listed.
        entry("/home/ann/.config/autostart/overridden.desktop",
              "Name=User Copy\nExec=" + tree.path() + "/bin/present\n");
        // Hides the system's link.desktop, which therefore appears in no list until a test
        // switches it on.
        entry("/home/ann/.config/autostart/link.desktop", "Name=Link\nHidden=true\nExec=/usr/bin/true\n");
        // Quotes in a file name, to show that listing, switching and removing take the path as it
        // is.
        entry("/home/ann/.config/autostart/say \"hi\".desktop", "Name=Quoted\nExec=present\n");
    }

    // Builds a new object on each call, so a check can't pass on what an earlier object
    // remembered; what one step leaves for the next is on disk. The German locale makes Name[de]
    // win over Name.
    AutostartEntries entries(const QStringList &desktops = {}) const
    {
        AutostartEntries::Options options;
        options.configHome = p("/home/ann/.config");
        options.configDirs = {p("/etc/xdg")};
        options.desktops = desktops;
        options.locale = "de_DE.UTF-8";
        options.searchPath = {p("/bin")};
        return AutostartEntries(options);
    }

    QString p(const char *path) const { return QString::fromStdString(tree.path()) + path; }
    QString p(const QString &path) const { return QString::fromStdString(tree.path()) + path; }

    // Cuts the tree's own path off, so expected paths can be written as if the tree were the root.
    QStringList paths(const QStringList &desktops = {}) const
    {
        QStringList out;
        for (const auto &entry : entries(desktops).list())
            out << entry.path.mid(qsizetype(tree.path().size()));
        return out;
    }

    // The placeholder tells a file that can't be opened from an empty one.
    QByteArray read(const char *path) const
    {
        QFile file(p(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    test::FixtureTree tree;
};

} // namespace

TEST_F(AutostartTest, listsTheEntriesThatStartInThisDesktop)
{
    // With no desktop named, OnlyShowIn=KDE matches nothing and drops its entry, while
    // NotShowIn=GNOME bars nothing and keeps its own. The order follows the file names across both
    // folders, not the shown names: not-gnome, overridden, say, tray.
    EXPECT_EQ(paths(),
              (QStringList{"/etc/xdg/autostart/not-gnome.desktop", "/home/ann/.config/autostart/overridden.desktop",
                           "/home/ann/.config/autostart/say \"hi\".desktop", "/etc/xdg/autostart/tray.desktop"}));
    // NotShowIn now matches, which takes the four entries down to three.
    EXPECT_EQ(paths({"GNOME"}),
              (QStringList{"/home/ann/.config/autostart/overridden.desktop",
                           "/home/ann/.config/autostart/say \"hi\".desktop", "/etc/xdg/autostart/tray.desktop"}));
    // One matching name among several is enough: the four entries of the first list plus kde-only
    // make five.
    EXPECT_EQ(paths({"ubuntu", "KDE"}).size(), 5);

    const auto all = entries().list();
    const auto tray =
        std::find_if(all.begin(), all.end(), [](const auto &e) { return e.path.endsWith("tray.desktop"); });
    ASSERT_NE(tray, all.end());
    EXPECT_EQ(tray->name, "Leiste");
    // `present` has no folder in Exec, so it is found through the search path; both sides are
    // compared with links resolved, as the temporary folder may lie behind one.
    EXPECT_EQ(tray->program, QFileInfo(p("/bin/present")).canonicalFilePath());
}

TEST_F(AutostartTest, switchingASystemEntryWritesAndRemovesTheUsersHidingCopy)
{
    const QString tray = p("/etc/xdg/autostart/tray.desktop");
    // The result is an error text, so an empty one means success.
    EXPECT_EQ(entries().setEnabled(tray, false), std::nullopt);
    // The copy is the whole system file with two lines added. Only the start is compared, which
    // leaves the mark's value open.
    EXPECT_TRUE(read("/home/ann/.config/autostart/tray.desktop")
                    .startsWith(read("/etc/xdg/autostart/tray.desktop") + "Hidden=true\nX-Corvint-Off-Copy="));
    EXPECT_FALSE(paths().contains("/etc/xdg/autostart/tray.desktop"));
    EXPECT_EQ(read("/etc/xdg/autostart/tray.desktop").count("Hidden"), 0); // the system's file is never written

    EXPECT_EQ(entries().setEnabled(tray, true), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(p("/home/ann/.config/autostart/tray.desktop")));
    EXPECT_TRUE(paths().contains("/etc/xdg/autostart/tray.desktop"));

    // A hiding copy the user also changed keeps the change; only Hidden goes.
    tree.write("/home/ann/.config/autostart/link.desktop",
               "[Desktop Entry]\nType=Application\nName=Link\nHidden=true\nExec=/usr/bin/true --mine\n");
    // This copy bears no mark and has another command, so it must not be deleted.
    EXPECT_EQ(entries().setEnabled(p("/etc/xdg/autostart/link.desktop"), true), std::nullopt);
    EXPECT_EQ(read("/home/ann/.config/autostart/link.desktop"),
              "[Desktop Entry]\nType=Application\nName=Link\nExec=/usr/bin/true --mine\n");
}

// A package update changes the system's file while the entry is off. Switching on drops the user's copy when it says
// only what Corvint wrote, so the new file rules; a copy the user wrote or changed keeps their words.
TEST_F(AutostartTest, switchingOnAfterTheSystemFileChangedDropsOnlyCorvintsOwnCopy)
{
    const QString tray = p("/etc/xdg/autostart/tray.desktop");
    const std::string head = "[Desktop Entry]\nType=Application\nName=Tray\n";
    const std::string updated = head + "Exec=present --tray --new\n";
    // One state of the user's copy at the time the entry is switched on again, and what should
    // become of it.
    struct Case {
        const char *what;
        // Done to the user's copy once Corvint has switched the entry off; empty: nothing.
        std::string copy;
        // True when the copy should be gone afterwards; otherwise `kept` is its full text.
        bool dropped;
        QByteArray kept;
    };
    // Only a copy whose mark still fits its text may be dropped. An edited command or a wrong mark
    // keeps the file and loses both the Hidden and the mark line. The third copy says nothing
    // beyond the old system file and Hidden, yet stays, as it has no mark to show who wrote it.
    const std::vector<Case> cases{
        {"Corvint's copy, untouched", "", true, ""},
        {"Corvint's copy, the command changed by the user", "edit", false,
         "[Desktop Entry]\nType=Application\nName=Tray\nName[de]=Leiste\nExec=present --mine\n"},
        {"a copy of the old file with Hidden, as earlier versions wrote it",
         head + "Name[de]=Leiste\nExec=present --tray\nHidden=true\n", false,
         "[Desktop Entry]\nType=Application\nName=Tray\nName[de]=Leiste\nExec=present --tray\n"},
        {"a copy with a mark that doesn't match", head + "Exec=x\nHidden=true\nX-Corvint-Off-Copy=00\n", false,
         "[Desktop Entry]\nType=Application\nName=Tray\nExec=x\n"},
    };
    for (const Case &c : cases) {
        // The case before left the updated system file and perhaps a copy, so both are set back
        // first.
        tree.write("/etc/xdg/autostart/tray.desktop", head + "Name[de]=Leiste\nExec=present --tray\n");
        tree.remove("/home/ann/.config/autostart/tray.desktop");
        ASSERT_EQ(entries().setEnabled(tray, false), std::nullopt) << c.what;
        // "edit" is a keyword, not file text: the copy has to be made from what was just written,
        // since its mark isn't known beforehand.
        if (c.copy == "edit") {
            QByteArray copy = read("/home/ann/.config/autostart/tray.desktop");
            copy.replace("Exec=present --tray", "Exec=present --mine");
            tree.write("/home/ann/.config/autostart/tray.desktop", copy.toStdString());
        } else if (!c.copy.empty()) {
            tree.write("/home/ann/.config/autostart/tray.desktop", c.copy);
        }
        tree.write("/etc/xdg/autostart/tray.desktop", updated); // the package update

        EXPECT_EQ(entries().setEnabled(tray, true), std::nullopt) << c.what;
        EXPECT_EQ(QFileInfo::exists(p("/home/ann/.config/autostart/tray.desktop")), !c.dropped) << c.what;
        if (!c.dropped) {
            EXPECT_EQ(read("/home/ann/.config/autostart/tray.desktop"), c.kept) << c.what;
        }
        // The filter catches the entry in either folder, so a list of one also shows that the
        // system's file and the user's copy aren't both started.
        const QStringList listed = paths().filter("tray.desktop");
        EXPECT_EQ(listed, QStringList{c.dropped ? "/etc/xdg/autostart/tray.desktop"
                                                : "/home/ann/.config/autostart/tray.desktop"})
            << c.what << ": one entry, that starts at login";
    }
}

TEST_F(AutostartTest, aUserOnlyEntryIsSwitchedInPlaceAndRemovedToTheTrash)
{
    const QString quoted = p("/home/ann/.config/autostart/say \"hi\".desktop");
    // No system file has this name, so there is nothing to override: Hidden goes into the file
    // itself, without a mark, and taking it out restores the earlier text exactly.
    EXPECT_EQ(entries().setEnabled(quoted, false), std::nullopt);
    EXPECT_EQ(read("/home/ann/.config/autostart/say \"hi\".desktop"),
              "[Desktop Entry]\nType=Application\nName=Quoted\nExec=present\nHidden=true\n");
    EXPECT_EQ(entries().setEnabled(quoted, true), std::nullopt);
    EXPECT_EQ(read("/home/ann/.config/autostart/say \"hi\".desktop"),
              "[Desktop Entry]\nType=Application\nName=Quoted\nExec=present\n");

    QStringList trashed;
    // Stands in for the trash: it notes the path and reports success but leaves the file in place.
    auto trash = [&](const QString &path) -> std::optional<QString> {
        trashed << path;
        return std::nullopt;
    };
    EXPECT_EQ(entries().remove(quoted, trash), std::nullopt);
    EXPECT_EQ(trashed, QStringList{quoted});
    // A user's copy over a system entry, or a system entry, is hidden instead: the system's would come back.
    EXPECT_EQ(entries().remove(p("/home/ann/.config/autostart/overridden.desktop"), trash), std::nullopt);
    EXPECT_EQ(entries().remove(p("/etc/xdg/autostart/tray.desktop"), trash), std::nullopt);
    // Still the one path from before, so neither of the last two removals reached the trash.
    EXPECT_EQ(trashed.size(), 1);
    EXPECT_FALSE(paths().contains("/home/ann/.config/autostart/overridden.desktop"));
    EXPECT_FALSE(paths().contains("/etc/xdg/autostart/tray.desktop"));
}

TEST_F(AutostartTest, anEntryThatLinksToAnAppsLauncherIsSwitchedInACopyOfItsOwn)
{
    const QByteArray launcher = "[Desktop Entry]\nType=Application\nName=Notes\nExec=present --notes\n";
    tree.write("/home/ann/.local/share/applications/notes.desktop", launcher.toStdString());
    // The autostart entry is only a link here, so writing through it would change the launcher and
    // hide the app from the menu as well.
    tree.link("/home/ann/.config/autostart/notes.desktop",
              tree.path() + "/home/ann/.local/share/applications/notes.desktop");
    const QString entry = p("/home/ann/.config/autostart/notes.desktop");
    ASSERT_TRUE(paths().contains("/home/ann/.config/autostart/notes.desktop"));

    EXPECT_EQ(entries().setEnabled(entry, false), std::nullopt);
    EXPECT_EQ(read("/home/ann/.local/share/applications/notes.desktop"), launcher) << "the app stays in the menu";
    // read() follows links, so the text below couldn't show by itself that the entry has become a
    // file of its own.
    EXPECT_FALSE(QFileInfo(entry).isSymLink());
    EXPECT_EQ(read("/home/ann/.config/autostart/notes.desktop"), launcher + "Hidden=true\n");
    EXPECT_FALSE(paths().contains("/home/ann/.config/autostart/notes.desktop"));

    EXPECT_EQ(entries().setEnabled(entry, true), std::nullopt);
    // Both texts are compared again, since switching on must not write to the launcher either.
    EXPECT_EQ(read("/home/ann/.local/share/applications/notes.desktop"), launcher);
    EXPECT_EQ(read("/home/ann/.config/autostart/notes.desktop"), launcher);
    EXPECT_TRUE(paths().contains("/home/ann/.config/autostart/notes.desktop"));
}

TEST_F(AutostartTest, aCopyThatCantBeWrittenSaysWhy)
{
    // Root passes every permission check: the folder's place is taken by a file instead.
    tree.remove("/home/ann/.config/autostart");
    // A path below a plain file can't be opened, whoever asks; the system reports "Not a
    // directory".
    tree.write("/home/ann/.config/autostart", "");
    const std::optional<QString> error = entries().setEnabled(p("/etc/xdg/autostart/tray.desktop"), false);
    ASSERT_TRUE(error);
    // The message names the file that was to be written, not the system entry passed in, and ends
    // with the system's reason.
    EXPECT_EQ(*error, "Couldn't write " + p("/home/ann/.config/autostart/tray.desktop") + ": Not a directory");
}

TEST(AutostartKeys, keysAreSetAndTakenOnlyInTheMainGroup)
{
    // Hidden stands in two groups, so a change that ignored group borders would show up in the
    // action's line.
    const QByteArray data = "# c\n[Desktop Entry]\nName=A\nHidden=false\n\n[Desktop Action x]\nHidden=true\n";
    // A key that is there gets its new value in place, so false becomes true on the same line.
    EXPECT_EQ(AutostartEntries::withKey(data, "Hidden", "true"),
              "# c\n[Desktop Entry]\nName=A\nHidden=true\n\n[Desktop Action x]\nHidden=true\n");
    EXPECT_EQ(AutostartEntries::withoutKey(data, "Hidden"),
              "# c\n[Desktop Entry]\nName=A\n\n[Desktop Action x]\nHidden=true\n");
    // A missing key goes after the group's last line, before the blank line that parts it from the
    // next group.
    EXPECT_EQ(AutostartEntries::withKey("[Desktop Entry]\nName=A\n\n[Other]\nk=v\n", "Hidden", "true"),
              "[Desktop Entry]\nName=A\nHidden=true\n\n[Other]\nk=v\n");
    // Hidden[de] is a different key and stays. The data ends without a line break, so one has to
    // be added before the new line, or it would run on from "Name=A".
    EXPECT_EQ(AutostartEntries::withKey("[Desktop Entry]\nHidden[de]=x\nName=A", "Hidden", "true"),
              "[Desktop Entry]\nHidden[de]=x\nName=A\nHidden=true\n");
}
