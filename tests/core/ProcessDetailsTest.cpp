/*
 * Reads a process's arguments and open file count, from a fixture tree and then for the running
 * test itself; a pid the fixture doesn't have gives nullopt, not zero or an empty list.
 */
#include "core/ProcessDetails.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace corvint;

TEST(ProcessDetails, argumentsAndOpenFiles)
{
    const FsRoot fixture(CORVINT_FIXTURES "/proc-table");
    EXPECT_EQ(ProcessDetails::arguments(1, fixture), (QStringList{"/sbin/init", "splash"}));
    EXPECT_EQ(ProcessDetails::arguments(999, fixture), std::nullopt);
    EXPECT_EQ(ProcessDetails::openFileCount(1, fixture), 3);
    EXPECT_EQ(ProcessDetails::openFileCount(999, fixture), std::nullopt);

    // How many files the test starts with depends on its launcher, so only the one descriptor
    // added below is checked.
    const auto before = ProcessDetails::openFileCount(::getpid());
    ASSERT_TRUE(before.has_value());
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(ProcessDetails::openFileCount(::getpid()), *before + 1);
    ::close(fd);
    const auto args = ProcessDetails::arguments(::getpid());
    ASSERT_TRUE(args.has_value());
    EXPECT_TRUE(args->front().endsWith("corvint_core_tests"));
}
