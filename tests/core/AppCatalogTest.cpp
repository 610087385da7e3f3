/*
 * Checks how the catalog of installed apps is built from two sources: .app bundles in the
 * Applications folders, and desktop entries on Linux. Each test lays out a small file tree,
 * compares the whole scan with an exact ordered list, and then looks up single paths. The lookups
 * also answer for items that the scan leaves out.
 */
#include "core/AppCatalog.h"

#include "platform/DesktopEntries.h"
#include "support/FixtureTree.h"

#include <QDir>
#include <gtest/gtest.h>

#include <filesystem>

using namespace corvint;

namespace {

// Makes a bundle whose Info.plist holds only the identifier. A null id leaves an empty Contents
// folder, which gives an app without an identifier.
void bundle(const test::FixtureTree &tree, const std::string &path, const char *id)
{
    if (!id) {
        tree.makeDir(path + "/Contents");
        return;
    }
    tree.write(path + "/Contents/Info.plist",
               std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>") +
                   "<string>" + id + "</string></dict></plist>");
}

} // namespace

// The expected order is /Applications by name, its Utilities folder, the home Applications folder,
// and last the other subfolders of /Applications.
TEST(AppCatalog, scansTheApplicationsFoldersInOrder)
{
    test::FixtureTree tree;
    bundle(tree, "/Applications/Acme.app", "com.acme");
    bundle(tree, "/Applications/Uninstall Acme.app", "com.acme.uninstall");
    bundle(tree, "/Applications/.Hidden.app", "com.hidden");
    bundle(tree, "/Applications/Zed.app", nullptr);
    bundle(tree, "/Applications/zed.app", "com.zed.lower");
    tree.write("/Applications/notes.txt", "x");
    tree.link("/Applications/Dangling.app", "/nowhere");
    bundle(tree, "/Applications/Utilities/Term.app", "com.term");
    bundle(tree, "/Applications/Tools/Editor.app", "com.editor");
    // Two folders below /Applications, one deeper than the scan goes, so it is not expected.
    bundle(tree, "/Applications/Tools/More/Deep.app", "com.deep");
    bundle(tree, "/Applications/.hiddenfolder/Secret.app", "com.secret");
    // Has the identifier of /Applications/Acme.app, which comes first, so this copy is dropped.
    // The two Zed.app bundles without an identifier are both kept.
    bundle(tree, "/home/ann/Applications/Acme.app", "com.acme");
    bundle(tree, "/home/ann/Applications/Zed.app", nullptr);
    bundle(tree, "/home/ann/Applications/Sub/Mine.app", "com.mine");

    const auto apps = AppCatalog::scanBundles(tree.root(), "/home/ann");
    const std::vector<InstalledApp> expected{
        {"/Applications/.Hidden.app", ".Hidden", "com.hidden"},
        {"/Applications/Acme.app", "Acme", "com.acme"},
        {"/Applications/Zed.app", "Zed", std::nullopt},
        {"/Applications/zed.app", "zed", "com.zed.lower"},
        {"/Applications/Utilities/Term.app", "Term", "com.term"},
        {"/home/ann/Applications/Zed.app", "Zed", std::nullopt},
        {"/Applications/Tools/Editor.app", "Editor", "com.editor"},
    };
    EXPECT_EQ(apps, expected);

    // Asked for by path, the uninstaller is described although the scan skips it. A plain file
    // gets its full name and no identifier, and a link to nothing gives no app.
    EXPECT_EQ(AppCatalog::bundleAt(tree.root(), "/Applications/Uninstall Acme.app"),
              (InstalledApp{"/Applications/Uninstall Acme.app", "Uninstall Acme", "com.acme.uninstall"}));
    EXPECT_EQ(AppCatalog::bundleAt(tree.root(), "/Applications/notes.txt"),
              (InstalledApp{"/Applications/notes.txt", "notes.txt", std::nullopt}));
    EXPECT_EQ(AppCatalog::bundleAt(tree.root(), "/Applications/Dangling.app"), std::nullopt);
}

TEST(AppCatalog, desktopEntriesMakeTheLinuxCatalog)
{
    test::FixtureTree tree;
    const QString base = QString::fromStdString(tree.path());
    tree.write("/home/.local/share/acme/bin/acme", "#!/bin/sh\n");
    // The Exec lines below name this file by its full path, so it is made executable like an
    // installed program.
    std::filesystem::permissions(tree.path() + "/home/.local/share/acme/bin/acme", std::filesystem::perms::owner_all);
    tree.write("/data/applications/com.acme.Sync.desktop", "[Desktop Entry]\nType=Application\nName=Acme Sync\nExec=" +
                                                               tree.path() + "/home/.local/share/acme/bin/acme %U\n");
    tree.write("/data/applications/uninstall-acme.desktop",
               "[Desktop Entry]\nType=Application\nName=Uninstall Acme\nExec=" + tree.path() +
                   "/home/.local/share/acme/bin/acme --uninstall\n");
    // The autostart folder is not among the data folders given below, so its entries can be found
    // by path but are not part of the scan.
    tree.write("/autostart/helper.desktop", "[Desktop Entry]\nType=Application\nExec=helper\n");
    tree.write("/autostart/named.desktop", "[Desktop Entry]\nType=Application\nName=Named Helper\nExec=helper\n");
    tree.makeDir("/opt/plain.app");

    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", (base + "/home").toUtf8());
    DesktopEntries::Options options;
    options.dataDirs = {base + "/data"};
    const DesktopEntries entries(options);

    // The uninstaller entry runs the same program but is left out. The identifier is the file name
    // without ".desktop".
    const std::vector<InstalledApp> expected{
        {base + "/data/applications/com.acme.Sync.desktop", "Acme Sync", "com.acme.Sync"}};
    EXPECT_EQ(AppCatalog::scan(entries), expected);

    EXPECT_EQ(AppCatalog::app(entries, base + "/data/applications/com.acme.Sync.desktop"), expected.front());
    // With no Name line the file name serves as both name and identifier; the next entry has a
    // Name, which replaces only the first.
    EXPECT_EQ(AppCatalog::app(entries, base + "/autostart/helper.desktop"),
              (InstalledApp{base + "/autostart/helper.desktop", "helper", "helper"}));
    EXPECT_EQ(AppCatalog::app(entries, base + "/autostart/named.desktop"),
              (InstalledApp{base + "/autostart/named.desktop", "Named Helper", "named"}));
    // The folder that holds the entry's program leads back to that entry, two levels above the
    // file in Exec.
    EXPECT_EQ(AppCatalog::app(entries, base + "/home/.local/share/acme"),
              (InstalledApp{base + "/home/.local/share/acme", "Acme Sync", "com.acme.Sync"}));
    // A folder that no entry points to is named after itself without ".app"; a path that does not
    // exist gives nothing.
    EXPECT_EQ(AppCatalog::app(entries, base + "/opt/plain.app"),
              (InstalledApp{base + "/opt/plain.app", "plain", std::nullopt}));
    EXPECT_EQ(AppCatalog::app(entries, base + "/opt/none"), std::nullopt);
    qputenv("HOME", savedHome);
}
