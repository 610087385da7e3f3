#include "platform/HelperPrograms.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <cstdlib>

using namespace corvint;

TEST(HelperPrograms, nextToTheExecutableUnlessTheEnvironmentSaysOtherwise)
{
    ::unsetenv("CORVINT_TEST_HELPER");
    const QString beside = HelperPrograms::locate("corvint-helper", "CORVINT_TEST_HELPER");
    EXPECT_EQ(QFileInfo(beside).path(), QFileInfo(QString::fromStdString(*FsRoot().readLink("/proc/self/exe"))).path());
    EXPECT_TRUE(beside.endsWith(u"/corvint-helper"));

    ::setenv("CORVINT_TEST_HELPER", "/opt/fake/helper", 1);
    EXPECT_EQ(HelperPrograms::locate("corvint-helper", "CORVINT_TEST_HELPER"), u"/opt/fake/helper");
    ::setenv("CORVINT_TEST_HELPER", "relative/helper", 1);
    EXPECT_TRUE(HelperPrograms::locate("corvint-helper", "CORVINT_TEST_HELPER").isEmpty())
        << "a relative path would depend on the working folder";
    ::unsetenv("CORVINT_TEST_HELPER");

    EXPECT_TRUE(HelperPrograms::locate("corvint-helper", "CORVINT_TEST_HELPER", FsRoot("/nowhere")).isEmpty());
}
