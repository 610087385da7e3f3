/*
 * Feeds HangDetector maps of pid to windows and replies by hand, with a clock the test moves
 * itself, so no test sleeps. Each update returns the pings to send and the pids that count as
 * hung; a reply takes effect in the next update's result.
 */
#include "platform/HangDetector.h"

#include <gtest/gtest.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

// The clock reads now through this, so moving now moves the detector's time. A copied Fixture
// would still read the original's now.
struct Fixture {
    std::chrono::nanoseconds now{1s};
    HangDetector detector{1000ms, [this] { return now; }};
};

std::vector<std::uint32_t> windowsOf(const std::vector<HangDetector::Ping> &pings)
{
    std::vector<std::uint32_t> out;
    for (const auto &p : pings)
        out.push_back(p.window);
    return out;
}

} // namespace

TEST(HangDetector, AnUnansweredPingMarksItsPidOnceTheThresholdHasPassed)
{
    Fixture f;
    // pid 10 has two pingable windows, pid 20 one, pid 30 none (no protocol: never hung).
    const std::map<std::int32_t, std::vector<std::uint32_t>> apps = {{10, {0x100, 0x101}}, {20, {0x200}}, {30, {}}};

    auto round = f.detector.update(apps);
    EXPECT_EQ(windowsOf(round.pings), (std::vector<std::uint32_t>{0x100, 0x101, 0x200}));
    EXPECT_TRUE(round.hung.empty());
    // Kept because round is overwritten below. Index 0 is 0x100 and index 2 is 0x200; index 1, for
    // 0x101, is never answered.
    const auto first = round.pings;

    f.detector.pongReceived(0x100, first[0].timestamp);
    f.detector.pongReceived(0x200, first[2].timestamp);
    f.now += 999ms;
    round = f.detector.update(apps);
    EXPECT_EQ(windowsOf(round.pings), (std::vector<std::uint32_t>{0x100, 0x200})); // answered ones go again
    EXPECT_TRUE(round.hung.empty());                                               // 0x101 waits, not yet hung
    const auto second = round.pings;

    f.now += 1ms;
    f.detector.pongReceived(0x100, second[0].timestamp);
    // 0x101 was pinged at 1s and it is now 2s: exactly 1000ms counts as hung, where 999ms did not.
    // 0x200's second ping is 1ms old, so pid 20 is left out.
    round = f.detector.update(apps);
    EXPECT_EQ(round.hung, (std::set<std::int32_t>{10})); // one silent window is enough
    EXPECT_EQ(windowsOf(round.pings), (std::vector<std::uint32_t>{0x100}));

    // 0x200's second ping is a second old by now.
    f.now += 1s;
    round = f.detector.update(apps);
    EXPECT_EQ(round.hung, (std::set<std::int32_t>{10, 20}));
}

TEST(HangDetector, OnlyTheReplyToTheCurrentPingCountsAndAnsweringRecovers)
{
    Fixture f;
    const std::map<std::int32_t, std::vector<std::uint32_t>> app = {{10, {0x100}}};
    const auto ping = f.detector.update(app).pings.at(0);
    EXPECT_NE(ping.timestamp, 0u);

    f.detector.pongReceived(0x100, ping.timestamp + 1); // someone else's ping
    f.detector.pongReceived(0x999, ping.timestamp);     // another window
    f.now += 5s;
    auto round = f.detector.update(app);
    EXPECT_EQ(round.hung, (std::set<std::int32_t>{10}));
    EXPECT_TRUE(round.pings.empty()); // one ping at a time

    // A reply 5s late still counts, since its timestamp matches the ping in flight. The same
    // update that clears the pid sends the next ping.
    f.detector.pongReceived(0x100, ping.timestamp);
    round = f.detector.update(app);
    EXPECT_TRUE(round.hung.empty());
    ASSERT_EQ(round.pings.size(), 1u);
    EXPECT_NE(round.pings[0].timestamp, ping.timestamp);
}

TEST(HangDetector, AWindowThatLeavesIsForgottenAndStartsAfreshWhenSeenAgain)
{
    Fixture f;
    f.detector.update({{10, {0x100}}});
    f.now += 5s;
    EXPECT_EQ(f.detector.update({{10, {0x100}}}).hung, (std::set<std::int32_t>{10}));

    EXPECT_TRUE(f.detector.update({{10, {}}}).hung.empty()); // window closed
    // The clock hasn't moved since the hung verdict, so a ping remembered from before would be 5s
    // old and mark the pid at once.
    const auto round = f.detector.update({{10, {0x100}}});
    EXPECT_TRUE(round.hung.empty());
    EXPECT_EQ(windowsOf(round.pings), (std::vector<std::uint32_t>{0x100}));
}
