/*
 * Checks how a process gets a readable title. The name of its bundle comes first, then that of a
 * desktop entry; after those come the built-in friendly names, the folder of a tool named by its
 * version, and finally the process's own name. Bundle names and titles are kept for the whole run,
 * so a test that depends on a first lookup uses a path or name of its own. The desktop-entry
 * lookup and the main-thread mark are global too, and a test that sets one has to clear it again.
 */
#include "core/DisplayNames.h"
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

using namespace corvint;

namespace {

// The macro expands to a string literal, which the compiler joins with the one after it.
const QString kBundles = QStringLiteral(CORVINT_FIXTURES "/bundles");

// Builds the least a title needs. The user is the one running the tests, because a bundle's list
// is read only if root or the process's own user owns it.
ProcSample process(const QString &name, std::optional<QString> path)
{
    ProcSample s;
    s.pid = 100;
    s.uid = ::getuid();
    s.name = name;
    s.path = std::move(path);
    return s;
}

// Lets the case tables write nullptr for "no name", which is a different expectation from an empty
// name.
std::optional<QString> str(const char *s)
{
    if (!s)
        return std::nullopt;
    return QString::fromUtf8(s);
}

// Installs a desktop-entry lookup for one test and removes it afterwards.
struct DesktopEntryNamesScope {
    // The lookup is global, so keep the scope in a named variable: an unnamed temporary would
    // remove the lookup at the end of its own statement.
    explicit DesktopEntryNamesScope(DisplayNames::DesktopEntryNames names)
    {
        DisplayNames::setDesktopEntryNames(std::move(names));
    }
    // The lookups given here capture locals of the test by reference. Declaring the scope after
    // those locals removes the lookup before they are destroyed.
    ~DesktopEntryNamesScope() { DisplayNames::setDesktopEntryNames({}); }
};

// Writes a minimal info list, replacing one that is already there, which is how a test changes a
// name after it was read. Returns false if the file can't be opened or nothing is written.
bool writeInfo(const QString &file, const QString &name)
{
    // Opening a file for writing does not create its folders.
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The name goes into the XML as it is, so it must not contain characters such as & or <.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                       "<key>CFBundleName</key><string>%1</string></dict></plist>\n")
                            .arg(name);
    return f.write(xml.toUtf8()) > 0;
}

} // namespace

// The enclosing bundle is the one whose program the path is, while the outermost app is the first
// .app folder on the path, whatever lies below it. For Inner.app inside Main.app the two differ.
TEST(DisplayNames, enclosingBundleAndOutermostApp)
{
    struct Case {
        const char *path;
        const char *enclosing;
        const char *outermost;
    };
    // A helper under Contents/Resources is not the bundle's program, so it has an outermost app
    // but no enclosing bundle. Case counts: ".APP" is no app at all, while "contents" or "macos"
    // in lower case loses only the enclosing bundle. A bare "Foo.app" has nothing inside it to be
    // enclosed.
    const Case cases[] = {
        {"/Applications/Safari.app/Contents/MacOS/Safari", "/Applications/Safari.app", "/Applications/Safari.app"},
        {"/Library/Foo.xpc/Foo", "/Library/Foo.xpc", nullptr},
        {"/x/Share.appex/Contents/MacOS/Share", "/x/Share.appex", nullptr},
        {"/Applications/Main.app/Contents/Library/Inner.app/Contents/MacOS/Inner",
         "/Applications/Main.app/Contents/Library/Inner.app", "/Applications/Main.app"},
        {"/Applications/Main.app/Contents/XPCServices/Render.xpc/Contents/MacOS/Render",
         "/Applications/Main.app/Contents/XPCServices/Render.xpc", "/Applications/Main.app"},
        {"/Applications/Safari.app/Contents/Resources/helper", nullptr, "/Applications/Safari.app"},
        {"/x/Foo.APP/Contents/MacOS/Foo", nullptr, nullptr},
        {"/x/Foo.app/contents/MacOS/Foo", nullptr, "/x/Foo.app"},
        {"/x/Foo.app/Contents/macos/Foo", nullptr, "/x/Foo.app"},
        {"Foo.app/Foo", "Foo.app", "Foo.app"},
        {"Foo.app", nullptr, "Foo.app"},
        {"/usr/bin/bash", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DisplayNames::enclosingBundle(QString::fromUtf8(c.path)), str(c.enclosing));
        EXPECT_EQ(DisplayNames::outermostApp(QString::fromUtf8(c.path)), str(c.outermost));
    }
    EXPECT_EQ(DisplayNames::outermostApp(std::nullopt), std::nullopt);
}

TEST(DisplayNames, bundleNameFromTheInfoListOrTheFolder)
{
    struct Case {
        const char *executable; // below the fixture folder
        const char *name;
    };
    // Where the list gives no usable name, the folder's name without its suffix stands in, so
    // Missing.app still gives "Missing". A reverse-domain folder name is refused, which leaves no
    // name, and a program outside a bundle has none either.
    const Case cases[] = {
        {"/Applications/Safari.app/Contents/MacOS/Safari", "Safari"},
        {"/Applications/Viewer.app/Contents/MacOS/Viewer", "Binary Viewer"},
        {"/Foo.xpc/Foo", "Foo Service"},
        {"/Fallback.app/Contents/MacOS/Fallback", "Fallback Name"},
        {"/Numbered.app/Contents/MacOS/Numbered", "Numbered Name"},
        {"/Broken.app/Contents/MacOS/Broken", "Broken"},
        {"/Plain.app/Contents/MacOS/Plain", "Plain"},
        // An empty display name goes to the folder name, which is a reverse-domain identifier.
        {"/com.apple.WebKit.WebContent.xpc/Contents/MacOS/com.apple.WebKit.WebContent", nullptr},
        {"/org.example.tool.app/Contents/MacOS/tool", nullptr},
        {"/Missing.app/Contents/MacOS/Missing", "Missing"},
        {"/bin/tool", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.executable);
        // Passing the user who runs the tests lets the ownership check accept fixture files which
        // that user owns.
        EXPECT_EQ(DisplayNames::bundleName(kBundles + QString::fromUtf8(c.executable), ::getuid()), str(c.name));
    }
    EXPECT_EQ(DisplayNames::bundleName(std::nullopt, ::getuid()), std::nullopt);
}

TEST(DisplayNames, titleTakesTheFirstRuleThatGivesAName)
{
    struct Case {
        const char *name;
        std::optional<QString> path;
        const char *title;
    };
    // Friendly names match the exact case, so "Kernel_task" stays as it is, while the kernel
    // worker is recognised although its name carries numbers and a suffix. In "/versions/3.0"
    // nothing is left above the skipped level, so the process keeps its own name. "5ab" and ".5"
    // don't count as versions, but digits of other scripts do.
    const Case cases[] = {
        {"Safari", kBundles + "/Applications/Safari.app/Contents/MacOS/Safari", "Safari"},
        {"com.apple.WebKit.WebContent",
         kBundles + "/com.apple.WebKit.WebContent.xpc/Contents/MacOS/com.apple.WebKit.WebContent", "Web content"},
        {"kernel_task", std::nullopt, "macOS kernel"},
        {"mdworker", QStringLiteral("/System/Library/mdworker"), "Spotlight file reader"},
        {"mdworker_shared", QStringLiteral("/System/Library/mdworker_shared"), "Spotlight file reader"},
        {"Kernel_task", std::nullopt, "Kernel_task"},
        {"kworker/0:2-events", std::nullopt, "Kernel worker"},
        // Versioned tools are named after the folder holding them, skipping a "versions" level.
        {"118.0.5993.88", QStringLiteral("/opt/mytool/versions/118.0.5993.88"), "mytool"},
        {"118.0.5993.88", QStringLiteral("/usr/local/bin/118.0.5993.88"), "bin"},
        {"2.1.4", QStringLiteral("/home/me/tool/2.1.4"), "tool"},
        {"1.0", QStringLiteral("/1.0"), "1.0"},
        {"3.0", QStringLiteral("/versions/3.0"), "3.0"},
        {"118.0", std::nullopt, "118.0"},
        {"5ab", QStringLiteral("/opt/x/5ab"), "5ab"},
        {".5", QStringLiteral("/opt/x/.5"), ".5"},
        {"\u0661\u0662.\u0663", QStringLiteral("/opt/arabic/\u0661\u0662.\u0663"), "arabic"},
        {"", QStringLiteral("/opt/x/"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayNames::title(process(QString::fromUtf8(c.name), c.path)), QString::fromUtf8(c.title));
    }
}

TEST(DisplayNames, desktopEntryNameComesRightAfterTheBundleName)
{
    std::atomic<int> calls = 0;
    // The entries put the order of the rules to the test. "Fancy Shell" must win over the built-in
    // name for bash, the blank name must be passed over, and Safari's entry must lose to its
    // bundle. The last one lies in a bundle whose reverse-domain folder gives no name, so the
    // entry is used.
    const std::map<QString, QString> entries{
        {"/opt/desktop-test/bin/fake-editor", "Fake Editor"},
        {"/opt/desktop-test/bin/bash", "Fancy Shell"},
        {"/opt/desktop-test/bin/blank", ""},
        {kBundles + "/Applications/Safari.app/Contents/MacOS/Safari", "Not the bundle's name"},
        {kBundles + "/org.example.tool.app/Contents/MacOS/desktop-test", "Example Tool"},
    };
    const DesktopEntryNamesScope scope([&](const QString &path) -> std::optional<QString> {
        // Counts the calls, which the end of the test uses to show that no lookup took place.
        ++calls;
        const auto it = entries.find(path);
        return it == entries.end() ? std::nullopt : std::optional(it->second);
    });

    struct Case {
        const char *name;
        std::optional<QString> path;
        const char *title;
    };
    // The second bash lies in a folder without an entry, so it falls through to the built-in "bash
    // shell".
    const Case cases[] = {
        {"fake-editor", QStringLiteral("/opt/desktop-test/bin/fake-editor"), "Fake Editor"},
        {"bash", QStringLiteral("/opt/desktop-test/bin/bash"), "Fancy Shell"},
        {"bash", QStringLiteral("/opt/desktop-test/bin/other/bash"), "bash shell"},
        {"blank", QStringLiteral("/opt/desktop-test/bin/blank"), "blank"},
        {"Safari", kBundles + "/Applications/Safari.app/Contents/MacOS/Safari", "Safari"},
        {"desktop-test", kBundles + "/org.example.tool.app/Contents/MacOS/desktop-test", "Example Tool"},
    };
    for (const auto &c : cases) {
        // The path is dereferenced without a check, so each row of this table must have one.
        SCOPED_TRACE(c.path->toStdString());
        EXPECT_EQ(DisplayNames::title(process(QString::fromUtf8(c.name), c.path)), QString::fromUtf8(c.title));
    }

    // The name below is used nowhere else in these tests, so its title can't come from an earlier
    // call and hide a missing check.
    const int before = calls;
    EXPECT_EQ(DisplayNames::title(process("desktop-test-no-path", std::nullopt)), "desktop-test-no-path");
    EXPECT_EQ(calls, before) << "a process without a path is not looked up";
}

TEST(DisplayNames, desktopEntryNamesFromAnIndexOfEntries)
{
    DesktopEntries::Options options;
    options.dataDirs = {QStringLiteral(CORVINT_FIXTURES "/desktop/system")};
    auto index = std::make_shared<const DesktopEntries>(options);
    // The lambda captures the pointer by reference, so assigning a new index further down changes
    // what later lookups see.
    const DesktopEntryNamesScope scope(DisplayNames::desktopEntryNames([&] { return index; }));

    struct Case {
        const char *name;
        const char *path;
        const char *title;
    };
    const Case cases[] = {
        {"viewer", "/opt/example/viewer/bin/viewer", "Viewer"}, // the program of Exec
        {"tool", "/opt/example/tool/tool", "Tool"},
        {"viewer", "/opt/example/elsewhere/viewer", "viewer"}, // the same name in another place is another program
        {"flatpak", "/usr/bin/flatpak", "flatpak"},            // a launcher names none of the apps it starts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DisplayNames::title(process(QString::fromUtf8(c.name), QString::fromUtf8(c.path))),
                  QString::fromUtf8(c.title));
    }

    // The index is asked for at each lookup: a replaced one (here the user's own entries added) is used from then on.
    const QString editor = QStringLiteral("/opt/example/editor/editor");
    // The same path is asked for under three process names. Titles are kept by path and name, so
    // repeating "editor" would return the first title and never reach the new index.
    EXPECT_EQ(DisplayNames::title(process("editor", editor)), "Editor (system)");
    options.dataHome = QStringLiteral(CORVINT_FIXTURES "/desktop/home");
    // Changing the options alone has no effect on an index that is already built, so a new one is
    // made from them.
    index = std::make_shared<const DesktopEntries>(options);
    EXPECT_EQ(DisplayNames::title(process("editor-again", editor)), "Editor (mine)");
    // With no index there is no entry name, and the title falls back to the process's own name.
    index = nullptr;
    EXPECT_EQ(DisplayNames::title(process("editor-third", editor)), "editor-third");
}

TEST(DisplayNames, titlesAreCachedPerPathAndName)
{
    const QString path = QStringLiteral("/nowhere/cache-test/daemon");
    EXPECT_EQ(DisplayNames::title(process("kernel_task", path)), "macOS kernel");
    // The path was just stored with another name. Were the path alone the key, this would return
    // "macOS kernel".
    EXPECT_EQ(DisplayNames::title(process("launchd", path)), "Service launcher");
    EXPECT_EQ(DisplayNames::title(process("kernel_task", path)), "macOS kernel");
    EXPECT_EQ(DisplayNames::title(process("kernel_task", QStringLiteral("/nowhere/cache-test/other"))), "macOS kernel");
}

TEST(DisplayNames, bundleNamesAreReadOnceAnAbsentNameIncluded)
{
    // A fresh folder gives paths that no earlier test can have left in the cache.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString named = dir.path() + "/Named.app";
    const QString unnamed = dir.path() + "/com.example.late.app";
    ASSERT_TRUE(writeInfo(named + "/Contents/Info.plist", "First"));
    // This bundle has no list yet, and its reverse-domain folder name is no substitute, so the
    // first lookup finds no name.
    ASSERT_TRUE(QDir().mkpath(unnamed + "/Contents/MacOS"));

    EXPECT_EQ(DisplayNames::bundleName(named + "/Contents/MacOS/Named", ::getuid()), "First");
    EXPECT_EQ(DisplayNames::bundleName(unnamed + "/Contents/MacOS/late", ::getuid()), std::nullopt);

    // Both lists change only after the first lookups, so a second read would show up as "Second"
    // or "Late Name".
    ASSERT_TRUE(writeInfo(named + "/Contents/Info.plist", "Second"));
    ASSERT_TRUE(writeInfo(unnamed + "/Contents/Info.plist", "Late Name"));
    EXPECT_EQ(DisplayNames::bundleName(named + "/Contents/MacOS/Named", ::getuid()), "First");
    EXPECT_EQ(DisplayNames::bundleName(named + "/Contents/MacOS/Helper", ::getuid()), "First") << "cached per bundle";
    EXPECT_EQ(DisplayNames::title(process("Helper", named + "/Contents/MacOS/Helper")), "First");
    // The absent name was kept as well, so the list that has appeared since is not read.
    EXPECT_EQ(DisplayNames::bundleName(unnamed + "/Contents/MacOS/late", ::getuid()), std::nullopt);
    EXPECT_EQ(DisplayNames::title(process("late", unnamed + "/Contents/MacOS/late")), "late");
}

TEST(DisplayNames, aboutComesFromTheFriendlyEntry)
{
    EXPECT_EQ(DisplayNames::about(process("deleted", std::nullopt)),
              "Frees purgeable disk space when the disk fills up.");
    EXPECT_EQ(DisplayNames::about(process("mdworker_shared", std::nullopt)),
              "Reads new and changed files so Spotlight can search them.");
    // Safari has a title from its bundle but no friendly entry, and only such an entry supplies
    // this text.
    EXPECT_EQ(DisplayNames::about(process("Safari", kBundles + "/Applications/Safari.app/Contents/MacOS/Safari")),
              std::nullopt);
}

TEST(DisplayNames, titlesFromManyThreadsAgree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<ProcSample> samples;
    std::vector<QString> expected;
    // Forty processes share eight bundles, five to each, so the threads meet on the same bundle
    // under different process names. Helpers 0 and 8, for example, both belong to App0 and expect
    // "Threaded 0".
    for (int i = 0; i < 40; ++i) {
        const QString bundle = dir.path() + QStringLiteral("/App%1.app").arg(i % 8);
        ASSERT_TRUE(writeInfo(bundle + "/Contents/Info.plist", QStringLiteral("Threaded %1").arg(i % 8)));
        samples.push_back(process(QStringLiteral("helper%1").arg(i), bundle + "/Contents/MacOS/helper"));
        expected.push_back(QStringLiteral("Threaded %1").arg(i % 8));
    }
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    // No title was asked for beforehand, so the first round has six threads reading and storing
    // the same names at once, and the later rounds mostly find them kept.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    // The threads only read these two lists, which no longer change. Mismatches
                    // are counted here and checked once, after all threads have been joined.
                    if (DisplayNames::title(samples[i]) != expected[i])
                        ++wrong;
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

// A bundle's list is read for a process only when root or the process's own user owns it, and only when it fits a
// name: another user's bundle or a huge list leaves the folder's name.
TEST(DisplayNames, aBundleIsReadOnlyWhenItsOwnerIsRootOrTheProcesssUserAndItFitsAName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // As root, the other user's files are made so; otherwise the test's own files stand for another user's.
    const bool root = ::geteuid() == 0;
    // Any two different ids will do, as they only have to be unequal. For an ordinary user the
    // files belong to that user, and the next number up plays the other one.
    const std::uint32_t owner = root ? 4242 : ::geteuid();
    const std::uint32_t stranger = root ? 4343 : ::geteuid() + 1;
    // Writes a bundle and returns the path of a program in it. That program is never created,
    // since only the list and the folder matter.
    auto bundle = [&](const QString &name, const QString &listed, std::uint32_t fileOwner, std::uint32_t folderOwner,
                      qsizetype padding = 0) {
        const QString folder = dir.path() + "/" + name + ".app";
        const QString list = folder + "/Contents/Info.plist";
        EXPECT_TRUE(writeInfo(list, listed + QString(padding, QLatin1Char(' '))));
        // Giving files to another user takes root's rights. Otherwise all files belong to the user
        // running the test, and the rows asked for as the stranger still expect the folder's name.
        if (root) {
            EXPECT_EQ(::chown(QFile::encodeName(list).constData(), fileOwner, fileOwner), 0);
            EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), folderOwner, folderOwner), 0);
        }
        return folder + "/Contents/MacOS/x";
    };
    // The padding sits inside the name, which the list's reader trims neither way: the fitting one reads whole.
    const qsizetype fits = qsizetype(DisplayNames::kMaxInfoBytes) - 400;
    struct Case {
        const char *what;
        QString executable;
        std::uint32_t uid;
        std::optional<QString> name;
    };
    // As root, the two mixed rows show that both owners count: the stranger owns only the list in
    // one and only the folder in the other, and both are refused. The XML around the name takes
    // 122 bytes, so the "Fits" list stays 274 bytes under the limit, while the "Huge" one, with
    // 1000 more spaces and a longer name, exceeds it by 731.
    const std::vector<Case> cases{
        {"the process's user's", bundle("Own", "Own Name", owner, owner), owner, "Own Name"},
        {"another user's", bundle("Foreign", "Foreign Name", owner, owner), stranger, "Foreign"},
        {"another user's folder", bundle("ForeignFolder", "Folder Name", stranger, owner), stranger, "ForeignFolder"},
        {"another user's list", bundle("ForeignList", "List Name", owner, stranger), stranger, "ForeignList"},
        {"large but a name's size", bundle("Fits", "Fits", owner, owner, fits), owner,
         "Fits" + QString(fits, QLatin1Char(' '))},
        {"larger than a name needs", bundle("Huge", "Huge Name", owner, owner, fits + 1000), owner, "Huge"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DisplayNames::bundleName(c.executable, c.uid), c.name);
    }
    if (root) {
        // Root's bundles serve every user.
        const QString shared = bundle("Shared", "Shared Name", 0, 0);
        EXPECT_EQ(DisplayNames::bundleName(shared, stranger), "Shared Name");
        EXPECT_EQ(DisplayNames::bundleName(shared, owner), "Shared Name");
    }
}

// The main thread never reads a list: until the sampler's thread has, the folder's name stands in, and no title made
// with it is kept.
TEST(DisplayNames, theMainThreadTakesTheFolderNameUntilAnotherThreadHasReadTheList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString executable = dir.path() + "/Late.app/Contents/MacOS/late";
    ASSERT_TRUE(writeInfo(dir.path() + "/Late.app/Contents/Info.plist", "Read Elsewhere"));
    // From here on the test's own thread counts as the main thread, so the order of the calls
    // below matters.
    DisplayNames::setMainThread(std::this_thread::get_id());
    EXPECT_EQ(DisplayNames::bundleName(executable, ::getuid()), "Late");
    EXPECT_EQ(DisplayNames::title(process("late", executable)), "Late");
    // The thread is joined at once, so its read is complete and stored before the main thread asks
    // again.
    std::thread([&] { EXPECT_EQ(DisplayNames::bundleName(executable, ::getuid()), "Read Elsewhere"); }).join();
    EXPECT_EQ(DisplayNames::bundleName(executable, ::getuid()), "Read Elsewhere");
    EXPECT_EQ(DisplayNames::title(process("late", executable)), "Read Elsewhere");
    // A default id belongs to no running thread, so later tests on this thread can read lists
    // again.
    DisplayNames::setMainThread({});
}

TEST(DisplayNames, bundleNamesAndTitlesAreKeptUpToABound)
{
    // Goes ten past the limit, with a new bundle and a new process name each round, so both stores
    // would outgrow it if nothing were dropped.
    for (std::size_t i = 0; i < DisplayNames::kMaxKept + 10; ++i) {
        const QString executable = QStringLiteral("/nowhere/bound-test/B%1.app/Contents/MacOS/b").arg(i);
        DisplayNames::title(process(QStringLiteral("b%1").arg(i), executable));
        // Checked after each addition, so even a brief overshoot fails. The counts include what
        // earlier tests left behind, which is why only an upper bound is asserted.
        ASSERT_LE(DisplayNames::keptBundleNames(), DisplayNames::kMaxKept);
        ASSERT_LE(DisplayNames::keptTitles(), DisplayNames::kMaxKept);
    }
    // This early entry may have been dropped by now. Whether it is kept or made anew, the folder
    // has to give the same title.
    EXPECT_EQ(DisplayNames::title(process("b1", "/nowhere/bound-test/B1.app/Contents/MacOS/b")), "B1");
}
