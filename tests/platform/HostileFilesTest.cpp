// Every reader of outside files on a fixture folder that holds each kind of hostile entry (a link to a named pipe, a
// pipe, /dev/zero, an endless device, a link loop, a folder, an oversize file, a file gone before it was opened)
// beside good files: each call returns at once and whatever the good files say still stands.
#include "platform/AutostartEntries.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopEntryFile.h"
#include "platform/LoginItem.h"
#include "platform/OsRelease.h"
#include "platform/PciIds.h"
#include "platform/PropertyList.h"
#include "platform/SettingsStore.h"
#include "proc/PackageOwnership.h"

#include "support/FixtureTree.h"
#include "support/HostileFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace corvint;
using test::expectReturnsAtOnce;
using test::Hostile;

namespace {

// Ends right after "Name=", so each use must add the name and a newline.
const std::string kEntry = "[Desktop Entry]\nType=Application\nExec=/bin/true\nName=";

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

TEST(HostileFiles, desktopEntriesKeepEveryGoodEntryAndWalkEachFolderOnce)
{
    test::FixtureTree tree;
    const std::string mine = tree.path() + "/home/.local/share/applications";
    tree.write("/home/.local/share/applications/org.example.Good.desktop", kEntry + "Good\n");
    tree.write("/home/.local/share/applications/deeper/nested.desktop", kEntry + "Nested\n");
    test::makeEveryHostile(mine, ".desktop");
    // Two ways back into folders already walked.
    tree.link("/home/.local/share/applications/loop", ".");
    // loop leads back to the applications folder itself and deeper/up to its parent. Followed
    // without remembering visited folders, they would list the same files again under longer ids,
    // or never end.
    tree.link("/home/.local/share/applications/deeper/up", "..");
    // The system's copy of an id whose user copy is refused stands in for it.
    tree.write("/usr/share/applications/hostile0.desktop", kEntry + "System copy\n");

    DesktopEntries::Options options;
    options.dataHome = q(tree.path() + "/home/.local/share");
    options.dataDirs = {q(tree.path() + "/usr/share")};
    options.searchPath = {QStringLiteral("/bin")};
    expectReturnsAtOnce(
        [&] {
            // Built inside the timed call, so that any reading done by the constructor is held to
            // the limit too.
            const DesktopEntries index(options);
            QStringList ids;
            for (const DesktopEntry &entry : index.entries())
                ids << entry.id;
            ids.sort();
            // A subfolder becomes part of the id, joined by a dash: deeper/nested.desktop is
            // deeper-nested. The ids are sorted first because the index's own order isn't what is
            // tested.
            EXPECT_EQ(ids, (QStringList{"deeper-nested", "hostile0", "org.example.Good"}));
            EXPECT_EQ(index.byID("hostile0")->name, "System copy");
        },
        tree.path());

    // Asks for the icon by path, without the index, so the reader of a single file has to refuse
    // these by itself.
    for (const std::string &path : test::makeEveryHostile(mine, ".desktop"))
        expectReturnsAtOnce([&] { EXPECT_EQ(DesktopEntryFile::iconOfFile(q(path)), std::nullopt); }, tree.path(), path);
}

TEST(HostileFiles, autostartKeepsEveryGoodEntryAndSwitchingAHostileOneFailsPlainly)
{
    test::FixtureTree tree;
    const std::string user = tree.path() + "/home/.config/autostart";
    tree.write("/home/.config/autostart/mine.desktop", kEntry + "Mine\n");
    tree.write("/etc/xdg/autostart/tray.desktop", kEntry + "Tray\n");
    tree.write("/etc/xdg/autostart/hostile1.desktop", kEntry + "System copy\n");
    const std::vector<std::string> hostile = test::makeEveryHostile(user, ".desktop");

    AutostartEntries::Options options;
    options.configHome = q(tree.path() + "/home/.config");
    options.configDirs = {q(tree.path() + "/etc/xdg")};
    const AutostartEntries entries(options);
    const auto names = [&] {
        QStringList out;
        for (const AutostartEntries::Entry &entry : entries.list())
            out << entry.name;
        return out;
    };
    // The user's hostile1.desktop is refused, so the system's file of that name is listed. The
    // expected order matches the file names hostile1, mine, tray, not the shown names.
    expectReturnsAtOnce([&] { EXPECT_EQ(names(), (QStringList{"System copy", "Mine", "Tray"})); }, tree.path());

    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(test::hostileKinds()[i].what);
        expectReturnsAtOnce(
            [&] {
                // Success is accepted as well as failure; what is fixed is that an error is about
                // reading. hostile[i] pairs with hostileKinds()[i], so the trace names the right
                // kind.
                const std::optional<QString> error = entries.setEnabled(q(hostile[i]), false);
                if (error) {
                    EXPECT_TRUE(error->startsWith("Couldn't read ")) << error->toStdString();
                }
            },
            tree.path());
    }
    // Compares names and not the on or off state: after all the switching, no good entry may have
    // dropped out of the list.
    EXPECT_EQ(names(), (QStringList{"System copy", "Mine", "Tray"}));
}

TEST(HostileFiles, openAtLoginReadsAHostileEntryAsOffAndReplacesItWithItsOwn)
{
    for (const test::HostileKind &kind : test::hostileKinds()) {
        SCOPED_TRACE(kind.what);
        test::FixtureTree tree;
        const LoginItem item(q(tree.path()), QStringLiteral("com.example.app"));
        test::makeHostile(item.filePath().toStdString(), kind.kind);
        expectReturnsAtOnce([&] { EXPECT_FALSE(item.isEnabled()); }, tree.path());
        // Neither a rename nor opening for writing can put a file in a folder's place, so for that
        // kind the test stops after the reading.
        if (kind.kind == Hostile::folder)
            continue;
        expectReturnsAtOnce([&] { EXPECT_EQ(item.enable("/usr/bin/app"), std::nullopt); }, tree.path());
        // Writing through the link would have changed its target and left the link here, so this
        // shows that the link itself was replaced.
        EXPECT_FALSE(QFileInfo(item.filePath()).isSymLink());
        EXPECT_TRUE(item.isEnabled());
    }
}

TEST(HostileFiles, packageDatabaseRefusesAHostileStatusAndSkipsAHostileList)
{
    test::FixtureTree tree;
    tree.write("/var/lib/dpkg/status", "Package: good\nStatus: install ok installed\n\n"
                                       "Package: bad\nStatus: install ok installed\n");
    tree.write("/var/lib/dpkg/info/good.list", "/usr/bin/good\n");
    // One object serves both loops, so the second also shows that answers given while the status
    // file was good aren't repeated once it is refused.
    const PackageOwnership owners(tree.root());
    for (const test::HostileKind &kind : test::hostileKinds()) {
        SCOPED_TRACE(kind.what);
        test::makeHostile(tree.path() + "/var/lib/dpkg/info/bad.list", kind.kind);
        expectReturnsAtOnce(
            [&] {
                // Answers come in the order of the paths asked. The outer optional says whether
                // the database could be read, the inner one whether that path has an owner, so one
                // bad list costs just its own package's answer.
                const auto answers = owners.owners({"/usr/bin/good", "/usr/bin/bad"});
                ASSERT_TRUE(answers);
                EXPECT_EQ((*answers)[0]->name, "good");
                EXPECT_FALSE((*answers)[1]);
            },
            tree.path());
    }
    // Has to come after the loop over lists: it destroys the status file that loop relies on.
    // good.list is still intact here, yet gives no owner without the status.
    for (const test::HostileKind &kind : test::hostileKinds()) {
        SCOPED_TRACE(kind.what);
        test::makeHostile(tree.path() + "/var/lib/dpkg/status", kind.kind);
        expectReturnsAtOnce([&] { EXPECT_EQ(owners.owner("/usr/bin/good"), std::nullopt); }, tree.path());
    }
}

TEST(HostileFiles, systemIdentityAndHardwareNamesFallBackPastAHostileFile)
{
    test::FixtureTree tree;
    tree.write("/usr/lib/os-release", "NAME=Fallback\n");
    tree.write("/usr/share/hwdata/pci.ids", "1002  Vendor\n\t73bf  The Card\n");
    for (const test::HostileKind &kind : test::hostileKinds()) {
        SCOPED_TRACE(kind.what);
        test::makeHostile(tree.path() + "/etc/os-release", kind.kind);
        test::makeHostile(tree.path() + "/usr/share/misc/pci.ids", kind.kind);
        test::makeHostile(tree.path() + "/plist/item.plist", kind.kind);
        expectReturnsAtOnce(
            [&] {
                // Two of the three have a second place to look: /usr/lib/os-release and
                // hwdata/pci.ids. The property list has none, so its answer is empty.
                EXPECT_EQ(OsRelease::read(tree.root()).name(), "Fallback");
                EXPECT_EQ(PciIds::deviceName(tree.root(), 0x1002, 0x73bf), "The Card");
                EXPECT_EQ(PropertyList::readFile(tree.root(), "/plist/item.plist"), std::nullopt);
            },
            tree.path());
    }
}

TEST(HostileFiles, aHostileSettingsFileReadsEmptyIsKeptAsideAndReplacedByTheFirstWrite)
{
    for (const test::HostileKind &kind : test::hostileKinds()) {
        SCOPED_TRACE(kind.what);
        test::FixtureTree tree;
        const QString path = q(tree.path() + "/corvint/settings.json");
        test::makeHostile(path.toStdString(), kind.kind);
        expectReturnsAtOnce(
            [&] {
                SettingsStore store(path);
                // A missing file is a normal first start and counts as readable; the other kinds
                // are there but refused. Either way the store starts with no values.
                EXPECT_EQ(store.isReadable(), kind.kind == Hostile::vanished) << "a file that isn't there is empty";
                EXPECT_FALSE(store.object("speed"));
                store.set("speed", QStringLiteral("low"));
            },
            tree.path());
        // Read back with a plain QFile after the store is destroyed, so the value has to be on
        // disk and not just in the store's memory.
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(written.readAll()).object().value("speed").toString(), "low");
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        if (kind.kind != Hostile::vanished) {
            // exists follows links and is false for one that loops or leads nowhere, so isSymLink
            // is asked as well. For a vanished file there is nothing to keep, hence the condition
            // above.
            EXPECT_TRUE(QFileInfo(path + ".unreadable").isSymLink() || QFileInfo::exists(path + ".unreadable"))
                << "what was there is kept";
        }
    }
}
