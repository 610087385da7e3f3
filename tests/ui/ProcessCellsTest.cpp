/*
 * Checks two lookups that ProcessCells offers as static functions: the symbol for a process, taken
 * from its name, and the display word for a machine architecture. The symbol cases run through one
 * table of name and expected symbol, each wrapped in a sample by named().
 */
#include "ui/ProcessCells.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

ProcSample named(const QString &name)
{
    // Every field but the name is fixed, so a differing symbol can only come from the name.
    return ProcSample(50, 1, 0, "root", name, std::nullopt, 50, 0, false, false, true);
}

} // namespace

TEST(ProcessCellsSymbol, namesPrefixesTableRowsAndTheLinuxRows)
{
    // Matching minds case: "mds_stores" gets the magnifying glass while "MDS_STORES" drops to
    // "gearshape", the fallback that unknown and empty names share. "Python" passes beside
    // "python3", yet "PYTHON3" does not.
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
        EXPECT_EQ(ProcessCells::symbol(named(name)), symbol) << name;
}

TEST(ProcessCellsArchitecture, namesTheHostsArchitecture)
{
    EXPECT_EQ(ProcessCells::architectureWord("aarch64"), "ARM64");
    EXPECT_EQ(ProcessCells::architectureWord("x86_64"), "x86-64");
    EXPECT_EQ(ProcessCells::architectureWord("riscv64"), "riscv64");
    // Compares two answers about the host with each other, so the check holds on whatever machine
    // runs it.
    EXPECT_EQ(ProcessCells::appleSilicon(), ProcessCells::hostArchitecture() == "ARM64");
    EXPECT_FALSE(ProcessCells::hostArchitecture().isEmpty());
}
