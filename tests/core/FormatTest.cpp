/*
 * Pins the exact texts that the Format functions make from numbers: shares, sizes, rates, times,
 * energy and counts. Most tests are tables of input and expected text run through expectTable,
 * with inputs on both sides of each switch of unit or precision. Two further tests cover input too
 * large for an integer and a process locale with a decimal comma.
 */
#include "core/Format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace corvint;

namespace {

template <typename T> struct Case {
    T input;
    const char *text;
};

// T has to be named by the caller, since it cannot be deduced from a nested braced list; F is
// deduced from the function or lambda passed in. Texts are compared as std::string, and a failure
// also prints the input, because every row fails on the same source line.
template <typename T, typename F> void expectTable(F format, std::initializer_list<Case<T>> cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(format(c.input).toStdString(), c.text) << "input " << c.input;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a plain "less than zero" check does not catch it. That is
// why it has rows of its own beside the negative ones.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The number of decimals follows the value before rounding: 0.0996 is 9.96%, still below 10%, so
// it keeps one decimal and reads "10.0%", while 0.1 reads "10%". Below 0.05% the text is a bare
// "0%", not "0.0%".
TEST(Format, percent)
{
    expectTable<double>(Format::percent, {{0.0004, "0%"},
                                          {0.0005, "0.1%"},
                                          {0.043, "4.3%"},
                                          {0.0996, "10.0%"},
                                          {0.1, "10%"},
                                          {0.5, "50%"},
                                          {1.0, "100%"},
                                          {2.5, "250%"},
                                          {-0.3, "0%"},
                                          {kNaN, "0%"},
                                          {kInf, "inf%"}});
}

// The unit is also chosen before rounding. 1048575 is one byte short of a megabyte, so it stays in
// KB and rounds up to "1024 KB". TB is the last unit: 2^64 / 2^40 is 2^24, hence 16777216.00 TB.
TEST(Format, bytes)
{
    expectTable<std::uint64_t>(Format::bytes, {{0, "0 B"},
                                               {1023, "1023 B"},
                                               {1024, "1 KB"},
                                               {1048575, "1024 KB"},
                                               {1048576, "1.0 MB"},
                                               {(1ull << 30) - 1, "1024.0 MB"},
                                               {1ull << 30, "1.00 GB"},
                                               {1ull << 40, "1.00 TB"},
                                               {UINT64_MAX, "16777216.00 TB"}});
}

// 512 bytes are exactly half a KB and go to the even neighbour 0, while 513 round up to 1. The
// step to MB comes at 1000 KB and not at 1024, so 1000 * 1024 / 1048576 = 0.977 reads "1.0 MB/s".
TEST(Format, throughput)
{
    expectTable<double>(Format::throughput, {{511, "0 KB/s"},
                                             {512, "0 KB/s"},
                                             {513, "1 KB/s"},
                                             {-4096, "0 KB/s"},
                                             {kNaN, "0 KB/s"},
                                             {999 * 1024.0, "999 KB/s"},
                                             {1000 * 1024.0, "1.0 MB/s"},
                                             {1048576, "1.0 MB/s"},
                                             {100 * 1048576.0, "100 MB/s"}});
}

// The input is bytes per second, the text decimal bits: 62 * 8 = 496 bits round to 0 Kbps and 63 *
// 8 = 504 to 1. 124999 * 8 = 999992 is still below a megabit, so it reads "1000 Kbps".
TEST(Format, bitrate)
{
    expectTable<double>(Format::bitrate, {{62, "0 Kbps"},
                                          {kNaN, "0 Kbps"},
                                          {63, "1 Kbps"},
                                          {124999, "1000 Kbps"},
                                          {125000, "1.0 Mbps"},
                                          {12500000, "100 Mbps"},
                                          {125000000, "1.0 Gbps"}});
}

// Ages are cut down, never rounded up: 3599 s is 59 min and 172799 s is still 1 day. Minutes that
// come to zero are left out, as in "1 hr", and from one day on only the days are shown.
TEST(Format, age)
{
    expectTable<double>(Format::age, {{0, "Under a minute"},
                                      {59.9, "Under a minute"},
                                      {60, "1 min"},
                                      {3599, "59 min"},
                                      {3600, "1 hr"},
                                      {3660, "1 hr 1 min"},
                                      {86399, "23 hr 59 min"},
                                      {86400, "1 day"},
                                      {172799, "1 day"},
                                      {172800, "2 days"},
                                      {-5, "Under a minute"},
                                      {kNaN, "Under a minute"}});
}

TEST(Format, durationAndCpuTime)
{
    // 187209 s is 2 * 86400 + 14409, and 14409 s is 4 h 0 min 9 s. Fractions of a second are
    // dropped, so 187.9 reads as 187.
    expectTable<double>(Format::duration, {{0, "0:00:00"},
                                           {187.9, "0:03:07"},
                                           {86399, "23:59:59"},
                                           {86400, "1 d 0:00:00"},
                                           {187209, "2 d 4:00:09"},
                                           {-5, "0:00:00"},
                                           {kNaN, "0:00:00"}});
    EXPECT_EQ(Format::cpuTime(187209), Format::duration(187209));
}

// Converting an infinite or huge value to an integer would be undefined; it is clamped instead.
TEST(Format, timesClampHugeAndInfiniteInput)
{
    const QString clampedAge = Format::age(1e12);
    const QString clampedDuration = Format::duration(1e12);
    // 9.3e18 lies just above the largest signed 64-bit integer, about 9.22e18, so it is finite and
    // still does not fit.
    for (double v : {kInf, 1e300, 9.3e18}) {
        EXPECT_EQ(Format::age(v), clampedAge);
        EXPECT_EQ(Format::duration(v), clampedDuration);
    }
    // 1e12 / 86400 is 11574074 whole days with 6400 s left over, which is 1:46:40.
    EXPECT_EQ(clampedAge.toStdString(), "11574074 days");
    EXPECT_EQ(clampedDuration.toStdString(), "11574074 d 1:46:40");
    EXPECT_EQ(Format::age(-kInf).toStdString(), "Under a minute");
}

TEST(Format, energy)
{
    // The input is joules, 3600 to the watt-hour, so 36 gives 0.01 Wh. 35 would round to 0.01 as
    // well but lies below that step and reads "0 Wh". 35999 is under 10 Wh before rounding, so it
    // keeps two decimals.
    expectTable<double>(Format::energy, {{35, "0 Wh"}, {36, "0.01 Wh"}, {35999, "10.00 Wh"}, {36000, "10.0 Wh"}});
}

TEST(Format, powerBandsTakeTheHigherBandAtEachEdge)
{
    struct Band {
        double e;
        const char *word;
        double level;
    };
    for (const Band &b :
         {Band{0, "Very low", 0}, Band{0.49, "Very low", 0}, Band{0.5, "Low", 0.15}, Band{5, "Moderate", 0.4},
          Band{20, "High", 0.7}, Band{60, "Very high", 1}, Band{1000, "Very high", 1}}) {
        EXPECT_EQ(Format::powerUsage(b.e).toStdString(), b.word) << b.e;
        // An exact comparison of doubles: the level is a fixed constant for each band and does not
        // slide between the edges.
        EXPECT_EQ(Format::powerLevel(b.e), b.level) << b.e;
    }
}

TEST(Format, countsAreSingularForOne)
{
    // The singular is for exactly 1; -1 and 11 take the plural.
    const auto apps = [](std::int64_t n) { return Format::count(n, "app", "apps"); };
    expectTable<std::int64_t>(apps, {{0, "0 apps"}, {1, "1 app"}, {2, "2 apps"}, {-1, "-1 apps"}, {11, "11 apps"}});
}

// Qt sets the process locale from the environment; the texts must not follow it. The machine may have no locale
// with a decimal comma, so one is compiled into a private folder.
TEST(Format, ignoresTheProcessLocale)
{
    const char *set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!set) {
        const std::string dir = ::testing::TempDir() + "corvint-locales";
        const std::string cmd =
            "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == -1)
            GTEST_SKIP() << "cannot run localedef";
        // LOCPATH tells the C library where to look for compiled locales. It is set just for the
        // one setlocale call and removed before anything else can pick it up. A localedef that ran
        // but failed shows up here as a null result.
        setenv("LOCPATH", dir.c_str(), 1);
        set = std::setlocale(LC_ALL, "de_DE.UTF-8");
        unsetenv("LOCPATH");
        if (!set)
            GTEST_SKIP() << "no de_DE locale could be built (localedef or its data missing)";
    }
    // Proves that printf really writes a comma now; without this the checks below would pass even
    // if Format followed the locale.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the test locale should use a decimal comma";

    EXPECT_EQ(Format::percent(0.043).toStdString(), "4.3%");
    EXPECT_EQ(Format::bytes(1048576).toStdString(), "1.0 MB");
    EXPECT_EQ(Format::bitrate(125000).toStdString(), "1.0 Mbps");
    EXPECT_EQ(Format::energy(36).toStdString(), "0.01 Wh");
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_ALL, "C");
}
