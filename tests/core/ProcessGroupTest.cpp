/*
 * Checks what a row of processes reports about itself from hand-built samples. Figures are summed
 * over the members, status and user come mainly from the leader, and efficiency mode needs the
 * agreement of all members. The helpers build samples and put them in a group whose first member
 * leads, so the order of a list decides the expected result. Groups with no members are covered
 * too, since the sums and flags must hold for them.
 */
#include "core/ProcessGroup.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

ProcSample member(std::int32_t pid, ProcStatus status = ProcStatus::running)
{
    ProcSample s;
    s.pid = pid;
    s.name = QStringLiteral("p%1").arg(pid);
    s.status = status;
    return s;
}

ProcessGroup groupOf(std::vector<ProcSample> members)
{
    // The leader is copied out before the members are moved into the group. An empty list has no
    // front, so it gets a default sample as leader.
    ProcSample leader = members.empty() ? ProcSample{} : members.front();
    return ProcessGroup(QStringLiteral("proc:1"), ProcessSection::background, QStringLiteral("t"), leader,
                        std::move(members));
}

} // namespace

TEST(ProcessSection, rawValuesTitlesAndOrder)
{
    EXPECT_EQ(allProcessSections,
              (std::array{ProcessSection::apps, ProcessSection::background, ProcessSection::system}));
    const char *titles[] = {"Apps", "Background processes", "System processes"};
    for (int raw = 0; raw < 3; ++raw) {
        // The raw value doubles as the index into titles, so this also pins each section's number:
        // apps 0, background 1, system 2.
        const auto section = processSectionFromRaw(raw);
        ASSERT_TRUE(section.has_value()) << raw;
        EXPECT_EQ(rawValue(*section), raw);
        EXPECT_EQ(title(*section), QString::fromUtf8(titles[raw]));
    }
    for (int raw : {-1, 3, 100})
        EXPECT_EQ(processSectionFromRaw(raw), std::nullopt) << raw;
}

TEST(ProcessGroup, sharesOfTheMachineAreCappedOtherSumsAreNot)
{
    ProcSample a = member(10);
    a.cpu = 0.7;
    a.gpu = 0.9;
    a.memory = 3'000'000'000;
    a.diskReadRate = 100;
    a.diskWriteRate = 50;
    a.netInRate = 7;
    a.netOutRate = 3;
    a.energyImpact = 80;
    a.cpuTime = 1.5;
    a.diskReadTotal = 1000;
    a.diskWriteTotal = 2000;
    a.netInTotal = 30;
    a.netOutTotal = 40;
    a.energyTotal = 12.5;
    a.threads = 4;
    // A full copy, so each figure not changed below simply doubles: disk rate (100 + 50) * 2 =
    // 300, network total (30 + 40) * 2 = 140. The processor shares add up to 0.7 + 0.6 = 1.3 and
    // are cut to 1.0, while the graphics shares, 0.9 + 0.05, stay below the cap.
    ProcSample b = a;
    b.pid = 11;
    b.cpu = 0.6;
    b.gpu = 0.05;

    const ProcessGroup g = groupOf({a, b});
    EXPECT_DOUBLE_EQ(g.cpu(), 1.0);
    EXPECT_DOUBLE_EQ(g.gpu(), 0.95);
    EXPECT_EQ(g.memory(), 6'000'000'000u);
    EXPECT_DOUBLE_EQ(g.diskRate(), 300);
    EXPECT_DOUBLE_EQ(g.netRate(), 20);
    EXPECT_DOUBLE_EQ(g.energyImpact(), 160);
    EXPECT_DOUBLE_EQ(g.cpuTime(), 3);
    EXPECT_EQ(g.diskReadTotal(), 2000u);
    EXPECT_EQ(g.diskWriteTotal(), 4000u);
    EXPECT_EQ(g.netTotal(), 140u);
    EXPECT_DOUBLE_EQ(g.energyTotal(), 25);
    EXPECT_EQ(g.threads(), 8);

    // Now 0.9 + 0.6 = 1.5 passes the whole machine, so the graphics share is capped as well.
    b.gpu = 0.6;
    EXPECT_DOUBLE_EQ(groupOf({a, b}).gpu(), 1.0);

    const ProcessGroup empty = groupOf({});
    EXPECT_EQ(empty.cpu(), 0);
    EXPECT_EQ(empty.memory(), 0u);
    EXPECT_EQ(empty.threads(), 0);
}

TEST(ProcessGroup, statusFollowsTheLeader)
{
    using S = ProcStatus;
    struct Case {
        std::vector<S> members; // leader first
        S expected;
    };
    // A suspended or not responding leader decides for the row whatever the others do, and one
    // such member under a running leader changes nothing. A zombie leader, like no member at all,
    // reads as running.
    const Case cases[] = {
        {{S::suspended, S::running}, S::suspended},
        {{S::running, S::suspended}, S::running},
        {{S::suspended, S::suspended}, S::suspended},
        {{S::notResponding, S::suspended}, S::notResponding},
        {{S::running, S::notResponding, S::zombie}, S::running},
        {{S::zombie}, S::running},
        {{}, S::running},
    };
    for (const auto &c : cases) {
        std::vector<ProcSample> members;
        for (std::size_t i = 0; i < c.members.size(); ++i)
            members.push_back(member(static_cast<std::int32_t>(i + 1), c.members[i]));
        EXPECT_EQ(groupOf(members).status(), c.expected) << "case with " << c.members.size() << " members";
    }

    // A group whose leader is not among its members (built by hand) is suspended once every member is.
    ProcessGroup g = groupOf({member(2, S::suspended), member(3, S::suspended)});
    g.leader = member(1, S::running);
    EXPECT_EQ(g.status(), S::suspended);
}

TEST(ProcessGroup, efficiencyModeNeedsEveryMemberAndAtLeastOne)
{
    ProcSample a = member(1);
    ProcSample b = member(2);
    a.efficiencyMode = true;
    EXPECT_FALSE(groupOf({a, b}).efficiencyMode());
    b.efficiencyMode = true;
    EXPECT_TRUE(groupOf({a, b}).efficiencyMode());
    // "Every member" is trivially true of an empty group, so the need for at least one member has
    // to be a condition of its own.
    EXPECT_FALSE(groupOf({}).efficiencyMode());
}

TEST(ProcessGroup, appIsAbsentUnlessGivenAndUserIsTheLeaders)
{
    ProcSample leader = member(5);
    leader.isCurrentUser = true;
    const ProcessGroup plain(QStringLiteral("proc:5"), ProcessSection::background, QStringLiteral("x"), leader,
                             {leader});
    EXPECT_FALSE(plain.app.has_value());
    EXPECT_TRUE(plain.isCurrentUser());

    AppInfo app;
    app.pid = 5;
    const ProcessGroup withApp(QStringLiteral("app:5"), ProcessSection::apps, QStringLiteral("x"), member(5), app,
                               {member(5)});
    EXPECT_EQ(withApp.app, app);
    // The leader here comes from member(), which leaves isCurrentUser unset; being an app doesn't
    // make the row the user's.
    EXPECT_FALSE(withApp.isCurrentUser());
}
