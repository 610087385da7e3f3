#include "platform/WakeWord.h"
#include "platform/MonoClock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace corvint;

TEST(WakeWord, sleepsUntilTheWordChangesOrTheDeadlinePasses)
{
    std::atomic<std::uint32_t> word{7};

    // Another value already: no sleep at all, whatever the deadline.
    WakeWord::wait(word, 6, std::nullopt);

    // A deadline in the past, and one a little ahead: back once it has passed.
    WakeWord::wait(word, 7, MonoClock::nowNanos() - 1'000'000);
    const std::int64_t deadline = MonoClock::nowNanos() + 20'000'000;
    while (MonoClock::nowNanos() < deadline)
        WakeWord::wait(word, 7, deadline);

    // No deadline: back when another thread changes the word and wakes it.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        word.store(8);
        WakeWord::wake(word);
    });
    while (word.load() == 7)
        WakeWord::wait(word, 7, std::nullopt);
    waker.join();
    EXPECT_EQ(word.load(), 8u);
}
