/*
 * Checks how process groups are ranked by a figure and how the icon of a group's row is chosen.
 * The ranking tests pass small groups with a chosen CPU figure through rankTop and compare the ids
 * that come out. The icon tests replace both icon sources with recorders, so they can check which
 * source was asked, and for what, as well as the picture returned.
 */
#include "model/RankTop.h"
#include "ui/shared/RowIcon.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <limits>

using namespace corvint;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Makes a group with a single member, which is also its leader, so the group's CPU figure is that
// of the leader. The id also serves as the name.
ProcessGroup group(const QString &id, std::int32_t pid, double cpu, std::optional<QString> path = {},
                   std::optional<AppInfo> app = {})
{
    ProcSample leader(pid, 1, 1000, "me", id, std::move(path), pid, 0, false, true, true);
    leader.cpu = cpu;
    return ProcessGroup(id, ProcessSection::apps, id, leader, std::move(app), {leader});
}

std::vector<QString> ids(const std::vector<RankedGroup> &ranked)
{
    std::vector<QString> out;
    for (const auto &r : ranked)
        out.push_back(r.group.id);
    return out;
}

const auto byCpu = [](const ProcessGroup &g) { return g.cpu(); };

TEST(RankTopTest, KeepsPositiveFiguresOfRealLeadersLargestFirstInAStableOrder)
{
    // Six of the ten qualify: a, b, c, d, e and f. The other four are out for pid 0, a zero, a NaN
    // and a negative figure.
    const std::vector<ProcessGroup> groups{
        group("a", 10, 0.1), group("kernel", 0, 0.9), group("b", 11, 0.3), group("zero", 12, 0),
        group("c", 13, 0.1), group("nan", 14, kNaN),  group("d", 15, 0.2), group("neg", 16, -0.5),
        group("e", 17, 0.1), group("f", 18, 0.05),
    };
    const auto top = rankTop(groups, byCpu);
    // Ties (a, c, e) keep the model's order; pid 0, zero, negative and NaN never appear.
    EXPECT_EQ(ids(top), (std::vector<QString>{"b", "d", "a", "c", "e"}));
    EXPECT_DOUBLE_EQ(top[0].metric, 0.3);
    EXPECT_EQ(ids(rankTop(groups, byCpu, 2)), (std::vector<QString>{"b", "d"}));
    // A limit above the number of qualifying groups gives all six. The default limit above gave
    // five, which is why f with 0.05 was missing there.
    EXPECT_EQ(rankTop(groups, byCpu, 50).size(), 6u);
    EXPECT_TRUE(rankTop(groups, byCpu, 0).empty());
    EXPECT_TRUE(rankTop({}, byCpu).empty());
    EXPECT_TRUE(rankTop(groups, [](const ProcessGroup &) { return 0.0; }).empty());
}

QPixmap filled(Qt::GlobalColor color)
{
    QPixmap p(4, 4);
    p.fill(color);
    return p;
}

struct IconCalls {
    std::vector<QString> apps;
    std::vector<QString> paths;
};

// The lookups write into the caller's record by reference, so it must outlive them, while the app
// icon to answer with is copied. The path lookup always finds a blue picture, so red or blue tells
// which source was used.
RowIcon::Lookups recording(IconCalls &calls, std::optional<QPixmap> appIcon)
{
    RowIcon::Lookups lookups;
    lookups.appIcon = [&calls, appIcon](const AppInfo &app) {
        calls.apps.push_back(app.bundleID.value_or("<none>"));
        return appIcon;
    };
    lookups.large = [&calls](const QString &path) {
        calls.paths.push_back(path);
        return filled(Qt::blue);
    };
    return lookups;
}

TEST(RankTopTest, RowIconOfAnAppComesFromItsEntryOnly)
{
    AppInfo app;
    app.pid = 20;
    app.bundleID = "org.example.Editor";
    app.bundlePath = "/opt/editor";
    // The leader's path lies in a bundle too, so the empty path list checked below shows a
    // deliberate choice and not a lack of candidates.
    const auto editor = group("app", 20, 0.1, "/opt/Editor.app/Contents/MacOS/editor", app);

    IconCalls calls;
    EXPECT_EQ(RowIcon::image(editor, recording(calls, filled(Qt::red))).toImage().pixelColor(0, 0), Qt::red);
    EXPECT_EQ(calls.apps, (std::vector<QString>{"org.example.Editor"}));

    // The entry gives nothing: the symbol tile, without trying the leader's path or the install folder.
    calls = {};
    EXPECT_TRUE(RowIcon::image(editor, recording(calls, std::nullopt)).isNull());
    EXPECT_TRUE(calls.paths.empty());

    // An app known by its install folder alone still counts as one with a bundle.
    AppInfo folderOnly = app;
    folderOnly.bundleID.reset();
    calls = {};
    EXPECT_TRUE(
        RowIcon::image(group("app2", 21, 0.1, "/opt/Editor.app/editor", folderOnly), recording(calls, std::nullopt))
            .isNull());
    EXPECT_TRUE(calls.paths.empty());
}

TEST(RankTopTest, RowIconWithoutAnAppTriesTheLeadersBundlesThenTheSymbol)
{
    IconCalls calls;
    RowIcon::image(group("helper", 30, 0.1, "/Applications/Big.app/Contents/Helpers/Small.app/Contents/MacOS/small"),
                   recording(calls, std::nullopt));
    // The nearest enclosing bundle comes first, and as it has an icon the search stops there,
    // without asking for Big.app.
    EXPECT_EQ(calls.paths, (std::vector<QString>{"/Applications/Big.app/Contents/Helpers/Small.app"}));

    calls = {};
    RowIcon::image(group("tool", 31, 0.1, "/Applications/Big.app/Contents/Resources/tool"),
                   recording(calls, std::nullopt));
    EXPECT_EQ(calls.paths, (std::vector<QString>{"/Applications/Big.app"}));

    // A plain program, and a leader without a path: no bundle, so the symbol tile; an app without any bundle is
    // treated the same way.
    AppInfo bare;
    // An app record with neither a bundle id nor a bundle path. The app lookup is not even called,
    // though it would have answered with a red icon.
    bare.pid = 33;
    for (const auto &g : {group("bash", 32, 0.1, "/usr/bin/bash"), group("gone", 33, 0.1, std::nullopt, bare)}) {
        calls = {};
        EXPECT_TRUE(RowIcon::image(g, recording(calls, filled(Qt::red))).isNull()) << g.id.toStdString();
        EXPECT_TRUE(calls.paths.empty());
        EXPECT_TRUE(calls.apps.empty());
    }
    EXPECT_FALSE(RowIcon::symbol(group("bash", 32, 0.1, "/usr/bin/bash")).isEmpty());
}

} // namespace
