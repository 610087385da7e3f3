/*
 * Checks how argument lists for two tools are turned into options, or refused. Each test walks a
 * table of cases and gives the parser a newly made options object, so nothing carries over from
 * one case to the next. The parser returns the outcome and writes the settings into the object
 * passed in, so the tests look at both.
 */
#include "samplers/ToolArgs.h"

#include <gtest/gtest.h>

using namespace corvint;
using namespace corvint::tools;
using Outcome = ToolArgs::Outcome;

TEST(ToolArgs, top)
{
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        // Compared only in rows that expect a run; in help and error rows these numbers just fill
        // the fields.
        unsigned long samples, interval;
        std::size_t rows;
    };
    // The flags may come in either order: "-s 4 -l 3" must give 3 samples and an interval of 4. No
    // arguments at all is a valid run with 0, 1 and 5000.
    for (const Case &c : {
             Case{{"-l", "0", "-s", "2", "-n", "5000", "-o", "pid", "-stats", "pid,cpu,mem,power,th"},
                  Outcome::run,
                  0,
                  2,
                  5000},
             Case{{"-s", "4", "-l", "3"}, Outcome::run, 3, 4, 5000},
             Case{{}, Outcome::run, 0, 1, 5000},
             Case{{"-s", "2", "--help"}, Outcome::help, 0, 2, 5000},
             Case{{"-s", "0"}, Outcome::error, 0, 1, 5000},
             Case{{"-s", "-1"}, Outcome::error, 0, 1, 5000},
             Case{{"-s", "1.5"}, Outcome::error, 0, 1, 5000},
             Case{{"-s"}, Outcome::error, 0, 1, 5000},
             Case{{"-o", "cpu"}, Outcome::error, 0, 1, 5000},
             Case{{"-stats", "pid,cpu,pid"}, Outcome::error, 0, 1, 5000},
             Case{{"-x"}, Outcome::error, 0, 1, 5000},
         }) {
        TopOptions options;
        const auto parsed = ToolArgs::parseTop(c.args, options);
        EXPECT_EQ(parsed.outcome, c.outcome) << ::testing::PrintToString(c.args);
        // An error must bring a message, while a run or a help request must leave it empty.
        EXPECT_EQ(parsed.error.empty(), c.outcome != Outcome::error);
        if (c.outcome == Outcome::run) {
            EXPECT_EQ(options.samples, c.samples);
            EXPECT_EQ(options.intervalSeconds, c.interval);
            EXPECT_EQ(options.maxRows, c.rows);
        }
    }
}

TEST(ToolArgs, topColumns)
{
    using enum TopColumn;
    struct Case {
        std::string value;
        std::vector<TopColumn> columns; // none: refused
    };
    // The order asked for is kept, but pid must come first and no column may repeat. Names are
    // case-sensitive, and an empty item, as after the comma in "pid,", refuses the whole list.
    for (const Case &c : {
             Case{"pid,cpu,mem,power,th", {pid, cpu, mem, power, threads}},
             Case{"pid,power", {pid, power}},
             Case{"pid", {pid}},
             Case{"pid,th,power,mem", {pid, threads, power, mem}},
             Case{"power,pid", {}},
             Case{"power", {}},
             Case{"pid,power,power", {}},
             Case{"pid,pid", {}},
             Case{"pid,command", {}},
             Case{"pid,", {}},
             Case{"pid,,power", {}},
             Case{"PID,power", {}},
             Case{"", {}},
         }) {
        TopOptions options;
        const auto parsed = ToolArgs::parseTop({"-stats", c.value}, options);
        EXPECT_EQ(parsed.outcome, c.columns.empty() ? Outcome::error : Outcome::run) << c.value;
        if (!c.columns.empty())
            EXPECT_EQ(options.columns, c.columns) << c.value;
        else
            EXPECT_FALSE(parsed.error.empty()) << c.value;
    }
}

TEST(ToolArgs, netTop)
{
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        bool perRequest = false;
    };
    // The value of -L decides perRequest: 1 leaves it false, 0 sets it, and 2 is refused.
    for (const Case &c : {
             Case{{"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"}, Outcome::run},
             Case{{"-P", "-L", "0", "-x", "-J", "bytes_in,bytes_out"}, Outcome::run, true},
             Case{{"-h"}, Outcome::help},
             Case{{"-P", "-L", "2"}, Outcome::error},
             Case{{"-J", "bytes_in"}, Outcome::error},
             Case{{"-L"}, Outcome::error},
             Case{{"-t", "wifi"}, Outcome::error},
         }) {
        NetTopOptions options;
        EXPECT_EQ(ToolArgs::parseNetTop(c.args, options).outcome, c.outcome) << ::testing::PrintToString(c.args);
        // Checked for help and refused arguments too, where the flag must still be false.
        EXPECT_EQ(options.perRequest, c.perRequest) << ::testing::PrintToString(c.args);
    }
}
