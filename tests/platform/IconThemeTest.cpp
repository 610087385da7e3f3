#include "platform/IconTheme.h"

#include "support/FixtureTree.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

// Two themes in the system's folder, the child inheriting the parent, and hicolor; the user's folder adds icons to a
// theme whose index only the system's folder holds.
class IconThemeLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.write("/usr/share/icons/Child/index.theme", "[Icon Theme]\nName=Child\nInherits=Parent\n"
                                                         "Directories=16x16/apps,48x48/apps,scalable/apps\n\n"
                                                         "[16x16/apps]\nSize=16\nType=Fixed\n\n"
                                                         "[48x48/apps]\nSize=48\nType=Fixed\n\n"
                                                         "[scalable/apps]\nSize=48\nMinSize=32\nMaxSize=256\n"
                                                         "Type=Scalable\n");
        tree.write("/usr/share/icons/Parent/index.theme",
                   "[Icon Theme]\nName=Parent\nDirectories=apps/22,apps/64,apps/64@2x\n\n"
                   "[apps/22]\nSize=22\n\n[apps/64]\nSize=64\nType=Fixed\n\n"
                   "[apps/64@2x]\nSize=64\nScale=2\nType=Fixed\n");
        tree.write("/usr/share/icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
                                                           "[32x32/apps]\nSize=32\nType=Fixed\n");
        for (const char *file :
             {"/usr/share/icons/Child/16x16/apps/both.png", "/usr/share/icons/Child/48x48/apps/both.png",
              "/usr/share/icons/Child/scalable/apps/both.svg", "/usr/share/icons/Parent/apps/64/both.png",
              "/usr/share/icons/Parent/apps/22/inherited.png", "/usr/share/icons/Parent/apps/64/inherited.xpm",
              "/usr/share/icons/Parent/apps/64@2x/inherited.png", "/usr/share/icons/hicolor/32x32/apps/last.png",
              "/usr/share/icons/Child/48x48/apps/kinds.xpm", "/usr/share/icons/Child/48x48/apps/kinds.svg",
              "/usr/share/icons/Child/48x48/apps/kinds.png", "/home/.local/share/icons/Child/48x48/apps/mine.png",
              "/usr/share/icons/Child/48x48/apps/mine.svg", "/usr/share/pixmaps/loose.xpm",
              "/usr/share/icons/Child/48x48/apps/unthemed-too.png", "/usr/share/pixmaps/unthemed-too.png"})
            tree.write(file, "icon");
    }

    IconTheme::Options options(const QString &theme = "Child", const QString &fallback = {}) const
    {
        IconTheme::Options o;
        o.baseDirs = {p("/home/.icons"), p("/home/.local/share/icons"), p("/usr/share/icons")};
        o.unthemedDirs = {p("/usr/share/pixmaps")};
        o.theme = theme;
        o.fallbackTheme = fallback;
        return o;
    }

    QString p(const std::string &absolute) const { return QString::fromStdString(tree.path() + absolute); }

    test::FixtureTree tree;
};

} // namespace

TEST_F(IconThemeLookup, picksTheSizeThenTheThemeThenTheExtension)
{
    IconTheme theme(options());
    struct Case {
        const char *name;
        int size;
        int scale;
        const char *file; // nullptr: none
    };
    const Case cases[] = {
        // The folder made for the size, whichever comes first in the index.
        {"both", 16, 1, "/usr/share/icons/Child/16x16/apps/both.png"},
        {"both", 48, 1, "/usr/share/icons/Child/48x48/apps/both.png"},
        // A drawing covers what no fixed size does; the parent's exact size doesn't beat the child's drawing.
        {"both", 96, 1, "/usr/share/icons/Child/scalable/apps/both.svg"},
        {"both", 64, 1, "/usr/share/icons/Child/scalable/apps/both.svg"},
        // Out of every folder's range: the nearest, here the drawing's largest (256) before 48.
        {"both", 400, 1, "/usr/share/icons/Child/scalable/apps/both.svg"},
        {"both", 8, 1, "/usr/share/icons/Child/16x16/apps/both.png"},
        // Not in the child: the parent's, a threshold folder taking sizes near its own, a scaled folder its scale.
        {"inherited", 22, 1, "/usr/share/icons/Parent/apps/22/inherited.png"},
        {"inherited", 23, 1, "/usr/share/icons/Parent/apps/22/inherited.png"},
        {"inherited", 64, 1, "/usr/share/icons/Parent/apps/64/inherited.xpm"},
        {"inherited", 64, 2, "/usr/share/icons/Parent/apps/64@2x/inherited.png"},
        // hicolor last, then the icons outside any theme.
        {"last", 48, 1, "/usr/share/icons/hicolor/32x32/apps/last.png"},
        {"loose", 48, 1, "/usr/share/pixmaps/loose.xpm"},
        {"unthemed-too", 48, 1, "/usr/share/icons/Child/48x48/apps/unthemed-too.png"},
        // png before svg before xpm in one folder; the user's folder before the system's.
        {"kinds", 48, 1, "/usr/share/icons/Child/48x48/apps/kinds.png"},
        {"mine", 48, 1, "/home/.local/share/icons/Child/48x48/apps/mine.png"},
        // A name no theme has stands for its more general one; the unthemed icons are for the exact name only.
        {"both-symbolic-extra", 48, 1, "/usr/share/icons/Child/48x48/apps/both.png"},
        {"loose-symbolic", 48, 1, nullptr},
        // Nowhere, or not a plain name.
        {"absent", 48, 1, nullptr},
        {"../48x48/apps/both", 48, 1, nullptr},
        {"apps/both", 48, 1, nullptr},
        {"", 48, 1, nullptr},
        {"both", 0, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.size) + "@" + std::to_string(c.scale));
        const auto found = theme.lookup(QString::fromUtf8(c.name), c.size, c.scale);
        if (c.file)
            EXPECT_EQ(found, p(c.file));
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

TEST_F(IconThemeLookup, theFallbackThemeComesBeforeHicolorAndLoopsEnd)
{
    tree.write("/usr/share/icons/Loop/index.theme", "[Icon Theme]\nInherits=Loop2\nDirectories=a\n\n[a]\nSize=48\n");
    tree.write("/usr/share/icons/Loop2/index.theme", "[Icon Theme]\nInherits=Loop,hicolor\nDirectories=\n");
    tree.write("/usr/share/icons/hicolor/32x32/apps/both.png", "icon");
    IconTheme looping(options("Loop", "Parent"));
    EXPECT_EQ(looping.lookup("both", 48), p("/usr/share/icons/Parent/apps/64/both.png"));
    // A theme named but not installed: the fallback and hicolor still answer.
    IconTheme missing(options("Nowhere"));
    EXPECT_EQ(missing.lookup("last", 48), p("/usr/share/icons/hicolor/32x32/apps/last.png"));
    EXPECT_EQ(missing.lookup("both", 48), p("/usr/share/icons/hicolor/32x32/apps/both.png"));
}

TEST_F(IconThemeLookup, aHostileIconOrIndexIsPassedOverAtOnce)
{
    for (const test::HostileKind &kind : test::hostileKinds()) {
        SCOPED_TRACE(kind.what);
        // The icon made for the size is not a file: the next best size answers, never the pipe or the device.
        test::makeHostile(tree.path() + "/usr/share/icons/Child/48x48/apps/both.png", kind.kind);
        test::makeHostile(tree.path() + "/usr/share/icons/Parent/index.theme", kind.kind);
        test::expectReturnsAtOnce(
            [&] {
                IconTheme theme(options());
                const auto found = theme.lookup("both", 48);
                if (kind.kind == test::Hostile::oversize)
                    EXPECT_EQ(found, p("/usr/share/icons/Child/48x48/apps/both.png")) << "read later, capped";
                else
                    EXPECT_EQ(found, p("/usr/share/icons/Child/scalable/apps/both.svg"));
                // The parent's index refused: its icons are not found, hicolor's still are.
                EXPECT_EQ(theme.lookup("inherited", 22), std::nullopt);
                EXPECT_EQ(theme.lookup("last", 32), p("/usr/share/icons/hicolor/32x32/apps/last.png"));
            },
            tree.path());
    }
}

TEST_F(IconThemeLookup, answersAreKeptUpToABound)
{
    IconTheme theme(options());
    ASSERT_EQ(theme.lookup("both", 48), p("/usr/share/icons/Child/48x48/apps/both.png"));
    // A kept answer stands until the bound is reached, a missing icon's included.
    tree.remove("/usr/share/icons/Child/48x48/apps/both.png");
    EXPECT_EQ(theme.lookup("both", 48), p("/usr/share/icons/Child/48x48/apps/both.png"));
    EXPECT_EQ(theme.lookup("absent", 48), std::nullopt);
    for (std::size_t i = 0; i < IconTheme::kMaxKept * 2; ++i) {
        theme.lookup(QStringLiteral("absent%1").arg(i), 48);
        ASSERT_LE(theme.kept(), IconTheme::kMaxKept);
    }
    EXPECT_EQ(theme.lookup("both", 48), p("/usr/share/icons/Child/scalable/apps/both.svg")) << "looked up again";
}
