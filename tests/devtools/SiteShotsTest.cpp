/*
 * Checks which app SiteShots picks from a list of process groups: the busiest on demo data,
 * otherwise the one with the most processes, passing over terminals and groups outside the apps
 * section.
 */
#include "ui/devtools/SiteShots.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

ProcessGroup group(const QString &title, ProcessSection section, int members, double cpu)
{
    std::vector<ProcSample> samples;
    for (int i = 0; i < members; ++i) {
        ProcSample p(100 + i, 1, 1000, "me", title, std::nullopt, 100, 1.7e9, false, true, true);
        // The load is split evenly, so the members add up to the group's figure: 0.3 over 5
        // processes is 0.06 each.
        p.cpu = cpu / members;
        samples.push_back(p);
    }
    return ProcessGroup("app:" + title, section, title, samples.front(), samples);
}

} // namespace

TEST(SiteShotsTest, PicksAnAppThatIsNoTerminal)
{
    // Konsole and the daemon beat every other group on both measures, so either would win if it
    // weren't ruled out. Wayfarer ties with Slides on load, and Helix with Wayfarer on processes.
    const std::vector<ProcessGroup> groups{
        group("Konsole", ProcessSection::apps, 9, 0.9),        group("Files", ProcessSection::apps, 3, 0.1),
        group("Helix", ProcessSection::apps, 5, 0.2),          group("Wayfarer", ProcessSection::apps, 5, 0.3),
        group("Slides", ProcessSection::apps, 2, 0.3),         group("daemon", ProcessSection::background, 20, 0.8),
        group("xfce4-terminal", ProcessSection::apps, 7, 0.5),
    };
    struct Case {
        bool demo;
        const char *picked;
    };
    for (const Case c : {Case{true, "Wayfarer"}, Case{false, "Helix"}}) {
        const std::optional<ProcessGroup> picked = SiteShots::pick(groups, c.demo);
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->title, c.picked) << (c.demo ? "busiest, the earlier on ties" : "most processes, the earlier");
    }
    // A terminal and a system group leave nothing to choose from, so the result is empty.
    EXPECT_FALSE(SiteShots::pick(
        {group("Terminal", ProcessSection::apps, 3, 0.2), group("sshd", ProcessSection::system, 3, 0.2)}, true));
}
