/*
 * Checks when a kept list of network interfaces is read again, by counting reader calls against
 * datagrams sent over a socket pair that plays the part of the kernel's announcements. A test
 * changes the list or the readable flag, may send a notice, then calls current() and compares the
 * read count and the generation. The last test uses the real system list and needs an interface
 * named lo.
 */
#include "platform/InterfaceAddressWatch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace corvint;

namespace {

// A watch over a counted reader, with the other end of its notice socket in the test's hand.
struct Watched {
    int reads = 0;
    bool readable = true;
    std::vector<InterfaceAddress> list{InterfaceAddress{"eth0", 1, {}}};
    int announce = -1;
    std::unique_ptr<InterfaceAddressWatch> watch;

    Watched()
    {
        int pair[2];
        // With SOCK_NONBLOCK a receive on an empty socket fails at once instead of waiting, so
        // current() can't hang there when nothing was announced.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
        announce = pair[1];
        // The reader captures this, so a Watched must stay at one address. The watch is the last
        // member and so is destroyed before the list and counters its reader uses.
        watch = std::make_unique<InterfaceAddressWatch>(
            [this]() -> std::optional<std::vector<InterfaceAddress>> {
                ++reads;
                if (!readable)
                    return std::nullopt;
                return list;
            },
            pair[0]);
    }
    ~Watched() { ::close(announce); }

    void notice() const { EXPECT_EQ(::send(announce, "x", 1, 0), 1); }
};

} // namespace

TEST(InterfaceAddressWatch, readsAgainOnlyAfterAnAnnouncement)
{
    Watched w;
    ASSERT_TRUE(w.watch->current());
    EXPECT_EQ(w.watch->current()->front().name, "eth0");
    EXPECT_EQ(w.reads, 1);
    EXPECT_EQ(w.watch->generation(), 1u);

    w.list.front().name = "eth1";
    EXPECT_EQ(w.watch->current()->front().name, "eth0") << "nothing announced, the list is kept";
    EXPECT_EQ(w.reads, 1);

    w.notice();
    w.notice();
    EXPECT_EQ(w.watch->current()->front().name, "eth1");
    EXPECT_EQ(w.reads, 2) << "two announcements, one read";
    EXPECT_EQ(w.watch->generation(), 2u);
    // If the call above had left the second notice in the queue, this one would read again and the
    // count would be 3.
    w.watch->current();
    EXPECT_EQ(w.reads, 2);
}

TEST(InterfaceAddressWatch, aFailedReadIsTriedAgainOnTheNextCall)
{
    Watched w;
    w.readable = false;
    EXPECT_FALSE(w.watch->current());
    EXPECT_FALSE(w.watch->current());
    EXPECT_EQ(w.reads, 2);
    // The generation counts lists obtained, not attempts: two failed reads leave it at 0, and the
    // third, successful one makes it 1.
    EXPECT_EQ(w.watch->generation(), 0u);
    w.readable = true;
    EXPECT_TRUE(w.watch->current());
    w.watch->current();
    EXPECT_EQ(w.reads, 3);
    EXPECT_EQ(w.watch->generation(), 1u);
}

TEST(InterfaceAddressWatch, withoutAnnouncementsEveryCallReads)
{
    int reads = 0;
    // With -1 there is no socket to learn of changes from, so no list can be kept. The generation
    // rises even though both reads return the same empty list.
    InterfaceAddressWatch watch(
        [&reads]() -> std::optional<std::vector<InterfaceAddress>> {
            ++reads;
            return std::vector<InterfaceAddress>{};
        },
        -1);
    watch.current();
    watch.current();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(watch.generation(), 2u);
}

TEST(InterfaceAddressWatch, theSystemListHasTheLoopback)
{
    const int notices = InterfaceAddressWatch::openRouteNotices();
    ASSERT_GE(notices, 0) << "an unprivileged process may listen to link and address announcements";
    ::close(notices);
    InterfaceAddressWatch watch;
    const auto &list = watch.current();
    ASSERT_TRUE(list);
    EXPECT_TRUE(std::any_of(list->begin(), list->end(), [](const InterfaceAddress &a) { return a.name == "lo"; }));
}
