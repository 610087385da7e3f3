/*
 * Checks how icons are found, drawn and cached: glyphs by symbol name, file icons by path, and the
 * icons of processes, apps and desktop entries. The lookups go through replaceable sources, set
 * with setWorkspaceIcons, setAppEntries and ThemedIcons::setTheme, which the tests swap for
 * counting or recording ones. Equal cache keys, or a count that stands still, show that a second
 * request was served from the cache. The sources and caches are shared by the whole process, and
 * the test sources capture local variables, so a test that sets one puts another in its place
 * before it ends.
 */
#include "ui/kit/Icons.h"
#include "platform/DesktopEntries.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/ThemedIcons.h"

#include "support/HostileFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// Pixels that are at least half covered.
int coveredPixels(const QImage &image)
{
    // Each comparison adds 1 or 0. An alpha of 128 of 255 is the first that counts as half
    // covered.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) >= 128;
    return count;
}

} // namespace

TEST(Symbols, everyNameOfTheTableDrawsAGlyph)
{
    const QStringList names = Symbols::names();
    // Without this floor an empty table would pass, since the loop would have nothing to check.
    ASSERT_GT(names.size(), 50);
    for (const QString &name : names) {
        const QImage glyph = Symbols::render(name, 32);
        ASSERT_FALSE(glyph.isNull()) << name.toStdString() << ": the icon theme lacks its icon";
        // A glyph covers some of its square, never all of it.
        const int covered = coveredPixels(glyph);
        // Of the 1024 pixels at this size, 21 to 920 have to be covered. That rules out both an
        // empty picture and a filled square.
        EXPECT_GT(covered, 20) << name.toStdString();
        EXPECT_LT(covered, 32 * 32 * 9 / 10) << name.toStdString();
    }
}

TEST(Icons, symbolKeysWriteNumbersInFull)
{
    // The key is name, size with one decimal and weight as a number, split by bars. A size of 13
    // is written 13.0, so whole and half sizes share one form.
    EXPECT_EQ(Icons::symbolKey("leaf.fill", 13, QFont::Normal), "leaf.fill|13.0|400.0");
    EXPECT_EQ(Icons::symbolKey("pause.circle", 12.5, QFont::Medium), "pause.circle|12.5|500.0");
}

TEST(Icons, symbolsAreCachedPerNameSizeAndWeight)
{
    const QPixmap first = Icons::symbol("pause.circle", 13);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(Icons::isSymbolCached(Icons::symbolKey("pause.circle", 13, QFont::Normal)));
    // QPixmap copies that share their data have the same cacheKey, so equality means the stored
    // picture came back and no second one was drawn.
    EXPECT_EQ(Icons::symbol("pause.circle", 13).cacheKey(), first.cacheKey()) << "a repeat is a lookup";
    // Measured in logical pixels, so the check holds on a screen of any scale.
    EXPECT_EQ(first.deviceIndependentSize().toSize(), QSize(Icons::symbolSide(13), Icons::symbolSide(13)));

    const QPixmap bigger = Icons::symbol("pause.circle", 20);
    EXPECT_NE(bigger.cacheKey(), first.cacheKey());
    EXPECT_GT(bigger.width(), first.width());
    EXPECT_TRUE(Icons::isSymbolCached(Icons::symbolKey("pause.circle", 20, QFont::Normal)));
    // The weight is part of the key: drawing size 20 in the normal weight leaves the bold one
    // uncached.
    EXPECT_FALSE(Icons::isSymbolCached(Icons::symbolKey("pause.circle", 20, QFont::Bold)));
}

// A failed lookup gives a null picture in the plain, the tinted and the icon form alike. It leaves
// no cache entry behind, and an empty name counts as unknown.
TEST(Icons, anUnknownSymbolGivesNothingAndIsNotCached)
{
    EXPECT_TRUE(Icons::symbol("no.such.symbol", 13).isNull());
    EXPECT_FALSE(Icons::isSymbolCached(Icons::symbolKey("no.such.symbol", 13, QFont::Normal)));
    EXPECT_TRUE(Icons::symbol("no.such.symbol", 13, QFont::Normal, Qt::red).isNull());
    EXPECT_TRUE(Icons::symbolIcon("no.such.symbol").isNull());
    EXPECT_TRUE(Icons::symbol("", 13).isNull());
}

TEST(Icons, aTintedSymbolIsTheGlyphInThatColourOnly)
{
    const QColor tint(12, 163, 12);
    const QImage image = Icons::symbol("leaf.fill", 16, QFont::Normal, tint).toImage();
    ASSERT_FALSE(image.isNull());
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Just the fully opaque pixels are compared. The soft edge pixels may lose a little
            // colour to rounding when it is multiplied by their alpha.
            if (pixel.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(pixel.rgb(), tint.rgb());
            }
        }
    // Guards the loop above, which would pass without a single comparison if the glyph had no
    // opaque pixel.
    EXPECT_GT(opaque, 10);
}

TEST(Icons, aSymbolIconTakesThePalettesTextColourWhenDrawn)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    const QIcon icon = Icons::symbolIcon("stop");
    ASSERT_FALSE(icon.isNull());
    // Draws the icon anew in the given mode and reads the middle pixel, which the stop glyph
    // covers. The ratio of 1.0 makes the picture 32 by 32 whatever the screen's scale.
    auto centre = [&](QIcon::Mode mode) {
        const QImage image = icon.pixmap(QSize(32, 32), 1.0, mode).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    QPalette palette(QColor(240, 240, 240));
    // The two groups get different colours, so a disabled icon that took the normal colour would
    // be noticed.
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(10, 20, 30));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    QApplication::setPalette(palette);
    EXPECT_EQ(centre(QIcon::Normal), QColor(10, 20, 30));
    EXPECT_EQ(centre(QIcon::Disabled), QColor(150, 150, 150));

    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(palette);
    EXPECT_EQ(centre(QIcon::Normal), QColor(230, 230, 230)) << "the same icon follows a new palette";
    QApplication::setPalette(before);
}

TEST(Icons, largeIconsAreRenderedOncePerPath)
{
    // An empty path gives a null picture and leaves nothing in the cache.
    EXPECT_TRUE(Icons::large("").isNull());
    EXPECT_FALSE(Icons::isLargeCached(""));

    const QString path = CORVINT_FIXTURES "/icons/tool";
    int asked = 0;
    // Counts how often the icon source is asked, and passes the request on to the file-type icon.
    Icons::setWorkspaceIcons([&](const QString &file) {
        ++asked;
        return Icons::fileTypeIcon(file);
    });
    const QPixmap icon = Icons::large(path);
    ASSERT_FALSE(icon.isNull());
    // 96 real pixels shown as 48 logical ones: the picture is made at twice the density.
    EXPECT_EQ(icon.size(), QSize(96, 96));
    EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(48, 48));
    // At least a quarter of the square, 2304 of 9216 pixels, has to be covered. A small icon lost
    // in a corner would fail.
    EXPECT_GT(coveredPixels(icon.toImage()), 96 * 96 / 4);
    EXPECT_EQ(Icons::large(path).cacheKey(), icon.cacheKey());
    // Two requests for the same path, one question to the source: the second came from the cache.
    EXPECT_EQ(asked, 1);

    // A path the workspace has no icon for gives nothing and is asked again next time.
    Icons::setWorkspaceIcons([&](const QString &) {
        ++asked;
        return QIcon();
    });
    const QString other = CORVINT_FIXTURES "/icons/notes.txt";
    EXPECT_TRUE(Icons::large(other).isNull());
    EXPECT_FALSE(Icons::isLargeCached(other));
    EXPECT_TRUE(Icons::large(other).isNull());
    // One question from the first path and two from this one, since an empty answer isn't kept.
    EXPECT_EQ(asked, 3);
    // Has to happen before the test returns, because the source above refers to the local counter.
    Icons::setWorkspaceIcons(Icons::workspaceIcon);
}

TEST(Icons, fileTypeIconsComeFromTheIconTheme)
{
    // A program, a text file, a folder and a path where no file exists: even the last gets a
    // file-type icon.
    for (const char *path : {CORVINT_FIXTURES "/icons/tool", CORVINT_FIXTURES "/icons/notes.txt", CORVINT_FIXTURES,
                             CORVINT_FIXTURES "/icons/missing.bin"})
        EXPECT_FALSE(Icons::fileTypeIcon(path).isNull()) << path;
    // The theme names of the two icons are compared, so a folder and a program must not fall back
    // to the same icon.
    EXPECT_NE(Icons::fileTypeIcon(CORVINT_FIXTURES).name(), Icons::fileTypeIcon(CORVINT_FIXTURES "/icons/tool").name());
    const QPixmap executable = Icons::executable();
    ASSERT_FALSE(executable.isNull());
    EXPECT_EQ(executable.deviceIndependentSize().toSize(), QSize(16, 16));
}

// Some entries name a theme icon with its file's extension; the theme knows it without.
TEST(Icons, aThemedEntryIconNamedWithItsExtensionIsFoundWithout)
{
    const QImage plain = Icons::entryIcon("utilities-terminal").toImage();
    ASSERT_FALSE(plain.isNull());
    // The ending is matched without regard to case, as .SVG shows.
    for (const char *name :
         {"utilities-terminal.png", "utilities-terminal.SVG", "utilities-terminal.svgz", "utilities-terminal.xpm"})
        EXPECT_EQ(Icons::entryIcon(name).toImage(), plain) << name;
    // An ending that isn't among the known ones stays part of the name, and .png.bak is such a
    // case although .png occurs in it. A bare .png has no name in front of its ending. None of the
    // three finds an icon.
    for (const char *name : {"utilities-terminal.gif", "utilities-terminal.png.bak", ".png"})
        EXPECT_TRUE(Icons::entryIcon(name).isNull()) << name;
}

TEST(Icons, aProcessTakesTheIconOfItsBundle)
{
    const QString bundles = CORVINT_FIXTURES "/bundles";
    QStringList asked;
    // Records each path it is asked for, in order, and has an icon for Plain.app alone. The checks
    // below can then tell which bundle was chosen as well as what came of it.
    Icons::setWorkspaceIcons([&](const QString &file) {
        asked << file;
        return file.endsWith("Plain.app") ? Icons::fileTypeIcon(CORVINT_FIXTURES "/icons/tool") : QIcon();
    });
    // A process in which the path is the one thing that varies, so differences in the result come
    // from the path.
    auto sample = [](std::optional<QString> path) {
        ProcSample s(9, 1, 0, "u", "p", std::move(path), 9, 0, false, true, true);
        return s;
    };

    // Executable inside Contents/MacOS: the bundle's own icon.
    const auto plain = Icons::forProcess(sample(bundles + "/Plain.app/Contents/MacOS/Plain"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->size(), QSize(96, 96));
    // The source is asked for the bundle folder, not for the executable inside it.
    EXPECT_EQ(asked.value(0), bundles + "/Plain.app");

    // A helper deep inside an app with no icon of its own: the outermost app, then the generic icon.
    const auto helper = Icons::forProcess(sample(bundles + "/Applications/Viewer.app/Contents/Helpers/viewer-helper"));
    ASSERT_TRUE(helper.has_value());
    EXPECT_EQ(asked.value(1), bundles + "/Applications/Viewer.app");
    // The source has no icon for Viewer.app, so the shared generic picture comes back. The cache
    // key shows it is that very picture and not a lookalike.
    EXPECT_EQ(helper->cacheKey(), Icons::executable().cacheKey());

    // No path, or a path in no bundle: nothing.
    EXPECT_FALSE(Icons::forProcess(sample(std::nullopt)).has_value());
    EXPECT_FALSE(Icons::forProcess(sample(QString("/usr/bin/env"))).has_value());
    // Still the two questions from above: a process without a path or outside a bundle is settled
    // without asking the source.
    EXPECT_EQ(asked.size(), 2);
    Icons::setWorkspaceIcons(Icons::workspaceIcon);
}

TEST(Icons, anAppTakesTheIconOfItsDesktopEntry)
{
    // The folder and everything written into it are removed when the test ends.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QDir(data.path()).mkpath("applications");
    // An icon file the entry names by its absolute path.
    const QString iconFile = data.path() + "/notes.svg";
    {
        // The inner block closes the file, so its contents are on disk before an icon is read from
        // it.
        QFile svg(iconFile);
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">)"
                  R"(<rect x="4" y="4" width="40" height="40" fill="#c03030"/></svg>)");
    }
    // Writes one desktop entry under the given id. An empty icon leaves the Icon line out
    // altogether, which is a different case from an Icon that names a missing file.
    auto entry = [&](const QString &id, const QString &icon) {
        QFile file(data.path() + "/applications/" + id + ".desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/usr/bin/true\n" +
                    (icon.isEmpty() ? QString() : "Icon=" + icon + "\n"))
                       .toUtf8());
    };
    entry("org.example.Themed", "utilities-terminal");
    entry("org.example.File", iconFile);
    entry("org.example.NoIcon", "");
    entry("org.example.Missing", data.path() + "/gone.png");
    DesktopEntries::Options options;
    options.dataDirs = {data.path()};
    const DesktopEntries index(options);
    int lookups = 0;
    // Tells an id without an entry (no value) from an entry without an icon (an empty string), and
    // counts the questions.
    Icons::setAppEntries([&](const QString &id) -> std::optional<QString> {
        ++lookups;
        const auto found = index.byID(id);
        return found ? std::optional(found->icon) : std::nullopt;
    });
    auto app = [](std::optional<QString> id) {
        AppInfo info;
        info.pid = 10;
        info.bundleID = std::move(id);
        info.bundlePath = "/usr/lib/example";
        return info;
    };

    const auto themed = Icons::forApp(app("org.example.Themed"));
    ASSERT_TRUE(themed.has_value());
    EXPECT_EQ(themed->size(), QSize(96, 96));
    EXPECT_GT(coveredPixels(themed->toImage()), 96 * 96 / 4);
    // The same id again gives the same picture, and the count below stays at 1.
    EXPECT_EQ(Icons::forApp(app("org.example.Themed"))->cacheKey(), themed->cacheKey());
    EXPECT_EQ(lookups, 1) << "rendered once per id";

    const auto file = Icons::forApp(app("org.example.File"));
    ASSERT_TRUE(file.has_value());
    // Pixel 48,48 of the 96-pixel picture is the middle of the drawing, well inside the rectangle
    // of #c03030, which is 192, 48, 48. The loose bounds leave room for small differences in
    // rendering.
    const QColor centre = file->toImage().pixelColor(48, 48);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 90);

    // An entry without an Icon, one whose file is gone, and an id with no entry at all. None
    // yields a picture, and none is remembered as a failure.
    for (const char *id : {"org.example.NoIcon", "org.example.Missing", "org.example.Absent"}) {
        EXPECT_FALSE(Icons::forApp(app(QString(id))).has_value()) << id;
        EXPECT_FALSE(Icons::isAppIconCached(id));
    }
    // A bundle path alone isn't enough: without an id there is no entry to look up.
    EXPECT_FALSE(Icons::forApp(app(std::nullopt)).has_value());
    // The source refers to the local index and counter, so it must be taken away before they go.
    Icons::setAppEntries(nullptr);
    EXPECT_FALSE(Icons::isAppIconCached("org.example.Themed")) << "the cache goes with its source";
}

TEST(Icons, aDesktopEntryFileShowsTheIconItNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.path() + "/red.svg";
    auto write = [](const QString &path, const QByteArray &data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write(image, R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">)"
                 R"(<rect x="0" y="0" width="48" height="48" fill="#ff0000"/></svg>)");
    const QString named = dir.path() + "/named.desktop";
    write(named, "[Desktop Entry]\nType=Application\nName=Red\nIcon=" + image.toUtf8() + "\n");
    const QString bare = dir.path() + "/bare.desktop";
    write(bare, "[Desktop Entry]\nType=Application\nName=Bare\n");
    const QString broken = dir.path() + "/broken.desktop";
    // This Icon is an absolute path in the same folder to a file that is never written.
    write(broken, "[Desktop Entry]\nType=Application\nName=Broken\nIcon=" + dir.path().toUtf8() + "/gone.svg\n");

    // The icon is that of the named image, not the file-type icon of a desktop entry: its middle
    // pixel is the pure red of red.svg.
    const QImage red = Icons::workspaceIcon(named).pixmap(QSize(48, 48)).toImage();
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.pixelColor(24, 24), QColor(255, 0, 0));
    // No Icon, or one that isn't there, or a file that is no entry: the file-type icon, as for any other file.
    for (const QString &path : {bare, broken, image, dir.path() + "/missing.desktop"})
        EXPECT_EQ(Icons::workspaceIcon(path).name(), Icons::fileTypeIcon(path).name()) << path.toStdString();
    EXPECT_FALSE(Icons::large(named).isNull());

    // An entry or an image that is a pipe, a device, a loop or far too large is passed over at once (on this thread:
    // icons are drawn on the main thread).
    for (const std::string &path : test::makeEveryHostile(dir.path().toStdString(), ".svg")) {
        const QString pointing = dir.path() + "/pointing.desktop";
        // Opening for writing empties the file first, so each round the same entry points at the
        // next bad path and at nothing else.
        write(pointing, "[Desktop Entry]\nType=Application\nName=P\nIcon=" + QByteArray::fromStdString(path) + "\n");
        EXPECT_EQ(Icons::workspaceIcon(pointing).name(), Icons::fileTypeIcon(pointing).name()) << path;
    }
}

// Every way a page draws an icon from the user's or the system's icon folders, with the themed icon a pipe, a link
// to one, /dev/zero, a huge file and the rest: each draw comes back at once on this thread (the main thread, where
// pages draw) with no icon, while a good icon beside them is drawn.
TEST(Icons, aThemedIconThatIsNoFileIsPassedOverAtOnceOnEveryPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString icons = dir.path() + "/icons";
    // One folder for fixed-size PNG files and one for scalable SVG files, so that both kinds of
    // themed file are looked up.
    QDir().mkpath(icons + "/hicolor/48x48/apps");
    QDir().mkpath(icons + "/hicolor/scalable/apps");
    {
        QFile index(icons + "/hicolor/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n"
                    "[48x48/apps]\nSize=48\nType=Fixed\n\n[scalable/apps]\nSize=16\nMinSize=8\nMaxSize=512\n"
                    "Type=Scalable\n");
    }
    // A plain filled image, drawn through the same theme. It proves that the theme itself works,
    // and that the refusals below are due to the bad files.
    QImage good(48, 48, QImage::Format_ARGB32);
    good.fill(QColor(20, 160, 40));
    ASSERT_TRUE(good.save(icons + "/hicolor/48x48/apps/good.png"));
    IconTheme::Options options;
    options.baseDirs = {icons};
    options.theme = "hicolor";
    ThemedIcons::setTheme(options);

    // Returns the path of the entry it wrote. An ASSERT can't be used in a function that returns a
    // value, hence the EXPECT.
    auto entry = [&](const QString &name, const QString &icon) {
        const QString path = dir.path() + "/autostart/" + name + ".desktop";
        QDir().mkpath(dir.path() + "/autostart");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Desktop Entry]\nType=Application\nName=N\nExec=/bin/true\nIcon=" + icon + "\n").toUtf8());
        return path;
    };
    QHash<QString, QString> entryIcons;
    Icons::setAppEntries([&](const QString &id) -> std::optional<QString> { return entryIcons.value(id); });
    auto app = [](const QString &id) {
        AppInfo info;
        info.pid = 10;
        info.bundleID = id;
        return info;
    };
    // Each page's way to an outside icon, by the entry's Icon (a theme name) and a key that no earlier draw cached.
    struct Page {
        const char *what;
        std::function<bool(const QString &icon, const QString &key)> draws;
    };
    const std::vector<Page> pages{
        {"Startup Apps and Services: an entry file's icon",
         [&](const QString &icon, const QString &key) { return !Icons::large(entry(key, icon)).isNull(); }},
        {"Processes and the tray panel: a running app's entry",
         [&](const QString &icon, const QString &key) {
             // The icon has to be in the table before forApp asks for it, because the app source
             // above reads that table.
             entryIcons.insert(key, icon);
             return Icons::forApp(app(key)).has_value();
         }},
        {"Properties: an entry's Icon",
         [&](const QString &icon, const QString &) { return !Icons::entryIcon(icon).isNull(); }}};

    for (const Page &page : pages) {
        SCOPED_TRACE(page.what);
        // The loop variable refers to the element itself, so subtracting the start of the vector
        // gives its index. The three pages use the keys good-0, good-1 and good-2.
        EXPECT_TRUE(page.draws("good", QStringLiteral("good-%1").arg(&page - pages.data())));
        for (std::size_t i = 0; i < test::hostileKinds().size(); ++i) {
            const test::HostileKind &kind = test::hostileKinds()[i];
            SCOPED_TRACE(kind.what);
            // A fresh name each time: no answer kept from an earlier kind.
            const QString name = QStringLiteral("hostile-%1-%2").arg(&page - pages.data()).arg(i);
            // The same bad kind stands in for both the PNG and the SVG, so that neither folder
            // offers a usable file to fall back on.
            test::makeHostile((icons + "/hicolor/48x48/apps/" + name + ".png").toStdString(), kind.kind);
            test::makeHostile((icons + "/hicolor/scalable/apps/" + name + ".svg").toStdString(), kind.kind);
            test::expectReturnsAtOnceHere([&] { EXPECT_FALSE(page.draws(name, name)); }, dir.path().toStdString(),
                                          kind.what);
        }
    }
    // Both sources are taken away again: the app source refers to the local table, and the theme
    // points into the temporary folder.
    Icons::setAppEntries(nullptr);
    ThemedIcons::setTheme(std::nullopt);
}
