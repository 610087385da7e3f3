/*
 * Checks how a process is turned into what a table cell shows: symbol, figure text, meter,
 * emphasis, colour, tooltip and icon. Most tests hand plain values or a small ProcSample to
 * ProcessCells or ProcessTexts and compare the fields of the GridCell that comes back; badge()
 * instead alters a cell that is already filled. The process icon lookup is shared state, so the
 * test that installs one also removes it.
 */
#include "ui/shared/ProcessCells.h"
#include "core/FriendlyNames.h"
#include "ui/kit/Icons.h"
#include "ui/shared/ProcessTexts.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

// A process of root without a path, so the name is all that can decide its symbol.
ProcSample named(const QString &name)
{
    return ProcSample(50, 1, 0, "root", name, std::nullopt, 50, 0, false, false, true);
}

} // namespace

TEST(ProcessCellsSymbol, namesPrefixesTableRowsAndTheLinuxRows)
{
    // Matching minds the case: "mds_stores" gets the magnifying glass, "MDS_STORES" does not.
    // "python3" and "Python" are both known, yet "PYTHON3" is not. Whatever matches nothing, the
    // empty name included, falls back to the gear.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"mds_stores", "magnifyingglass"},
        {"mdworker_shared", "magnifyingglass"},
        {"mds", "magnifyingglass"},
        {"MDS_STORES", "gearshape"},
        {"Mdworker", "gearshape"},
        {"Spotlight", "magnifyingglass"},
        {"kernel_task", "cpu"},
        {"launchd", "power"},
        {"WindowServer", "macwindow"},
        {"backupd-helper", "clock.arrow.circlepath"},
        {"trustd", "lock"},
        {"mDNSResponder", "network"},
        {"python3", "terminal"},
        {"Python", "terminal"},
        {"PYTHON3", "gearshape"},
        {"swift-frontend", "terminal"},
        // The rows of a Linux desktop, after the table.
        {"systemd", "power"},
        {"Xwayland", "macwindow"},
        {"kwin_wayland", "macwindow"},
        {"wireplumber", "speaker.wave.2"},
        {"NetworkManager", "network"},
        {"networkmanager", "gearshape"},
        {"iwd", "wifi"},
        {"gnome-keyring-daemon", "lock"},
        {"thermald", "bolt"},
        {"baloo_file", "magnifyingglass"},
        {"packagekitd", "arrow.down.circle"},
        {"firefox", "gearshape"},
        {"", "gearshape"},
    };
    for (const auto &[name, symbol] : cases)
        EXPECT_EQ(ProcessTexts::symbol(named(name)), symbol) << name;
}

TEST(ProcessCellsArchitecture, namesTheHostsArchitecture)
{
    EXPECT_EQ(ProcessTexts::architectureWord("aarch64"), "ARM64");
    EXPECT_EQ(ProcessTexts::architectureWord("x86_64"), "x86-64");
    // A machine name without a word of its own comes back unchanged.
    EXPECT_EQ(ProcessTexts::architectureWord("riscv64"), "riscv64");
    // Compared with the host's own word rather than a fixed value, so the test holds on any
    // machine.
    EXPECT_EQ(ProcessTexts::appleSilicon(), ProcessTexts::hostArchitecture() == "ARM64");
    EXPECT_FALSE(ProcessTexts::hostArchitecture().isEmpty());
}

namespace {

// One cell with the fields expected of it. The meter is optional to match GridCell, but each row
// sets it because the loop reads it.
struct Figure {
    const char *what;
    GridCell cell;
    const char *text;
    bool dimmed;
    std::optional<double> meter;
    bool bold;
};

// A process whose storage counters were read.
ProcSample readable()
{
    // Without this flag disk() shows the dash instead of a rate.
    ProcSample p;
    p.diskKnown = true;
    return p;
}

} // namespace

TEST(ProcessCellsFigures, textMeterBoldAndDimming)
{
    // CPU and GPU meters are twice the share, so 0.3 gives 0.6, and 0.8 gives 1.6 without a cap.
    // Disk meters are measured against 50 MB/s: 40 / 50 = 0.8. Network counts bits: 1,000,000
    // bytes are 8.0 Mbps, and the meter of 0.8 puts full at 10 Mbps. Energy meters move in steps
    // with the word, not with the number. Where a tiny value is shown as zero, its meter is
    // exactly zero too and the text is dimmed.
    const std::vector<Figure> cases = {
        {"cpu 0.0004", ProcessCells::cpu(0.0004), "0%", true, 0.0, false},
        {"cpu 0.3", ProcessCells::cpu(0.3), "30%", false, 0.6, true},
        {"cpu 0.29", ProcessCells::cpu(0.29), "29%", false, 0.58, false},
        {"cpu 0.8", ProcessCells::cpu(0.8), "80%", false, 1.6, true},
        {"gpu 0.05", ProcessCells::gpu(0.05), "5.0%", false, 0.1, false},
        {"gpu 0", ProcessCells::gpu(0), "0%", true, 0.0, false},
        {"disk 400 B/s", ProcessCells::disk(400, readable()), "0 KB/s", true, 0.0, false},
        {"disk 40 MB/s", ProcessCells::disk(40 * 1048576.0, readable()), "40.0 MB/s", false, 0.8, true},
        {"disk 1 MB/s", ProcessCells::disk(1048576.0, readable()), "1.0 MB/s", false, 0.02, false},
        {"net 62 B/s", ProcessCells::net(62), "0 Kbps", true, 0.0, false},
        {"net 1 MB/s", ProcessCells::net(1'000'000), "8.0 Mbps", false, 0.8, true},
        {"energy 0.4", ProcessCells::power(0.4), "Very low", true, 0.0, false},
        {"energy 0.5", ProcessCells::power(0.5), "Low", false, 0.15, false},
        {"energy 19", ProcessCells::power(19), "Moderate", false, 0.4, false},
        {"energy 20", ProcessCells::power(20), "High", false, 0.7, true},
        {"energy 60", ProcessCells::power(60), "Very high", false, 1.0, true},
    };
    for (const Figure &c : cases) {
        EXPECT_EQ(c.cell.text, c.text) << c.what;
        // Fatal, because the next line reads the meter.
        ASSERT_TRUE(c.cell.meter.has_value()) << c.what;
        EXPECT_NEAR(*c.cell.meter, *c.meter, 1e-12) << c.what;
        EXPECT_EQ(c.cell.bold, c.bold) << c.what;
        // Dimmed means the tertiary colour and nothing else; the secondary colour of "Low" energy
        // counts as not dimmed and is checked after the loop.
        EXPECT_EQ(c.cell.textColor == std::optional<CellColor>(CellColor::tertiaryLabel()), c.dimmed) << c.what;
        EXPECT_FALSE(c.cell.heat) << c.what;
    }
    EXPECT_EQ(ProcessCells::power(0.5).textColor, std::optional<CellColor>(CellColor::secondaryLabel()));
    // No colour set at all, which leaves the ordinary text colour to the table.
    EXPECT_FALSE(ProcessCells::power(19).textColor);
    EXPECT_FALSE(ProcessCells::cpu(0.3).textColor);

    // A rate the system didn't give is the dash, whatever the rate, with the reason that fits whose process it is.
    const struct {
        const char *user;
        bool mine;
        const char *tooltip;
    } owners[] = {
        {"root", false, "Linux doesn't share this figure for processes that belong to the system."},
        {"nobody", false, "Linux doesn't share this figure for processes that belong to the system."},
        {"someone-else", false, "Linux doesn't share this figure for other users' processes."},
        {"me", true,
         "Linux doesn't share this figure for this process: it runs with raised privileges or keeps its details "
         "private."},
    };
    for (const auto &owner : owners) {
        // diskKnown is still off in a new sample, and that alone brings the dash.
        ProcSample p;
        p.user = owner.user;
        // The flag decides whether the process counts as the user's own; the name only tells
        // system accounts from other people.
        p.isCurrentUser = owner.mine;
        // Zero is among the rates because an unread counter must not pass for a process that uses
        // no disk.
        for (double rate : {0.0, 400.0, 1e9}) {
            const GridCell cell = ProcessCells::disk(rate, p);
            EXPECT_EQ(cell.text, "\u2014") << owner.user;
            EXPECT_EQ(cell.tooltip, owner.tooltip) << owner.user;
            EXPECT_EQ(cell.textColor, std::optional<CellColor>(CellColor::tertiaryLabel())) << owner.user;
            EXPECT_FALSE(cell.meter) << owner.user;
            EXPECT_FALSE(cell.bold) << owner.user;
        }
        p.diskKnown = true;
        EXPECT_EQ(ProcessCells::disk(400, p).text, "0 KB/s") << "a known rate is shown for every owner";
    }
    // Called without a reason, dash() gives the one for system processes.
    EXPECT_EQ(ProcessCells::dash(), ProcessCells::dash(ProcessCells::Withheld::system));
}

TEST(ProcessCellsStatus, theStatusDecidesFirst)
{
    // Efficiency mode is on here and for the suspended process below, yet the status takes the
    // cell; the leaf appears only while the process runs.
    const GridCell hung = ProcessCells::status(ProcStatus::notResponding, true);
    EXPECT_EQ(hung.text, "Not responding");
    EXPECT_EQ(hung.textColor, std::optional<CellColor>(CellColor::critical()));
    EXPECT_TRUE(hung.bold);

    const GridCell ended = ProcessCells::status(ProcStatus::zombie, false);
    EXPECT_EQ(ended.text, "Ended");
    EXPECT_EQ(ended.tooltip, "Exited, waiting for its parent to collect it.");

    const GridCell suspended = ProcessCells::status(ProcStatus::suspended, true);
    EXPECT_EQ(suspended.text, "Suspended");
    ASSERT_TRUE(suspended.trailingSymbol);
    // QPixmap has no comparison of its own, so the cache keys are compared. They match only if
    // Icons::symbol hands out the same pixmap again for the same name and size.
    EXPECT_EQ(suspended.trailingSymbol->cacheKey(), Icons::symbol("pause.circle", 13).cacheKey());
    EXPECT_FALSE(suspended.trailingTint);

    const GridCell efficient = ProcessCells::status(ProcStatus::running, true);
    EXPECT_EQ(efficient.text, "Efficiency Mode");
    EXPECT_EQ(efficient.trailingSymbol->cacheKey(), Icons::symbol("leaf.fill", 11).cacheKey());
    EXPECT_EQ(efficient.trailingTint, std::optional<CellColor>(CellColor::good()));

    // Running without efficiency mode is the ordinary case and leaves the cell blank.
    EXPECT_EQ(ProcessCells::status(ProcStatus::running, false), GridCell());
}

TEST(ProcessCellsStatus, theBadgeChangesOnlyItsOwnFields)
{
    // Each case starts from a copy of this cell, so a field that badge() should leave alone can be
    // compared with its old value.
    GridCell base;
    base.text = "Editor";
    base.tooltip = "An editor";
    base.iconSymbol = "gearshape";

    GridCell running = base;
    ProcessCells::badge(ProcStatus::running, false, running);
    EXPECT_EQ(running, base);

    GridCell suspended = base;
    // Both conditions hold, and the suspension wins: no leaf, no green tint, and the tooltip is
    // not replaced by the efficiency text.
    ProcessCells::badge(ProcStatus::suspended, true, suspended);
    EXPECT_EQ(suspended.secondary, "Suspended");
    // The badge uses the filled pause at size 11, while the status cell uses the outlined one at
    // 13.
    EXPECT_EQ(suspended.trailingSymbol->cacheKey(), Icons::symbol("pause.circle.fill", 11).cacheKey())
        << "the pause, not the leaf";
    EXPECT_FALSE(suspended.trailingTint);
    EXPECT_EQ(suspended.tooltip, "An editor");

    GridCell efficient = base;
    ProcessCells::badge(ProcStatus::running, true, efficient);
    EXPECT_EQ(efficient.trailingTint, std::optional<CellColor>(CellColor::good()));
    // Efficiency mode shows no second text, so the tooltip is where it is explained, in place of
    // the cell's own.
    EXPECT_EQ(efficient.tooltip, "Efficiency mode: it runs at background priority with its disk use throttled.");
    EXPECT_FALSE(efficient.secondary);

    GridCell hung = base;
    ProcessCells::badge(ProcStatus::notResponding, false, hung);
    EXPECT_EQ(hung.secondary, "Not responding");
    EXPECT_EQ(hung.secondaryColor, std::optional<CellColor>(CellColor::critical()));
    EXPECT_EQ(hung.text, "Editor");

    GridCell ended = base;
    // An ended process gets no leaf even with efficiency mode on.
    ProcessCells::badge(ProcStatus::zombie, true, ended);
    EXPECT_EQ(ended.secondary, "Ended");
    EXPECT_FALSE(ended.trailingSymbol);
}

TEST(ProcessCellsName, appIconThenProcessIconThenSymbol)
{
    int asked = 0;
    std::optional<QPixmap> processIcon;
    // The lookup holds references to this test's local variables, so it has to be removed before
    // they go. Counting the calls shows when name() asks, and changing processIcon changes the
    // answer.
    ProcessCells::setProcessIconLookup([&](const ProcSample &) {
        ++asked;
        return processIcon;
    });
    ProcSample shell = named("bash");
    QPixmap appIcon(8, 8);
    appIcon.fill(Qt::red);

    const GridCell withApp = ProcessCells::name("Terminal", shell, appIcon);
    EXPECT_EQ(asked, 0) << "an app icon makes the process icon lookup needless";
    EXPECT_EQ(withApp.text, "Terminal");
    EXPECT_EQ(withApp.icon->cacheKey(), appIcon.cacheKey());
    EXPECT_FALSE(withApp.iconSymbol);

    const GridCell symbolOnly = ProcessCells::name("bash", shell, std::nullopt);
    EXPECT_EQ(asked, 1);
    // The lookup answered with nothing, so the symbol for "bash" steps in.
    EXPECT_FALSE(symbolOnly.icon);
    EXPECT_EQ(symbolOnly.iconSymbol, "terminal");

    processIcon = appIcon;
    // The same process as before, now with an icon: the new answer must be used, and icon and
    // symbol are never both set here.
    const GridCell bundled = ProcessCells::name("bash", shell, std::nullopt);
    EXPECT_TRUE(bundled.icon);
    EXPECT_FALSE(bundled.iconSymbol);

    // The tooltip comes from the entry for the process's name; an unknown name gets no tooltip
    // rather than an empty one.
    EXPECT_EQ(ProcessCells::name("launchd", named("launchd"), std::nullopt).tooltip,
              FriendlyNames::lookup("launchd")->about);
    EXPECT_FALSE(ProcessCells::name("x", named("no-such-process-name"), std::nullopt).tooltip);
    // Back to no lookup, so later tests don't call into variables that are gone.
    ProcessCells::setProcessIconLookup(nullptr);
}
