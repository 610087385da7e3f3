/*
 * Checks where HelperPrograms::locate looks for a helper: the environment variable first, then a
 * path worked out from the /proc/self/exe link under the given root. The second test plants that
 * link in a temporary root, so an installed layout can be tried without installing anything.
 */
#include "platform/HelperPrograms.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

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
    // A refused override gives an empty path; it doesn't fall back to the folder beside the
    // executable.
    EXPECT_TRUE(HelperPrograms::locate("corvint-helper", "CORVINT_TEST_HELPER").isEmpty())
        << "a relative path would depend on the working folder";
    ::unsetenv("CORVINT_TEST_HELPER");

    EXPECT_TRUE(HelperPrograms::locate("corvint-helper", "CORVINT_TEST_HELPER", FsRoot("/nowhere")).isEmpty());
}

TEST(HelperPrograms, anInstalledProgramFindsThemInItsPrefixsLibexecFolder)
{
    ::unsetenv("CORVINT_TEST_HELPER");
    // A last folder named exactly bin is swapped for libexec/corvint: /usr/local/bin gives
    // /usr/local/libexec/corvint. bin.d doesn't match, so its helper stays beside the program.
    const struct {
        const char *executable;
        const char *helper;
    } cases[] = {
        {"/usr/bin/corvint", "/usr/libexec/corvint/corvint-helper"},
        {"/usr/local/bin/corvint", "/usr/local/libexec/corvint/corvint-helper"},
        {"/tmp/prefix/bin/corvint", "/tmp/prefix/libexec/corvint/corvint-helper"},
        // A build: its programs side by side, wherever the build folder is.
        {"/home/me/corvint/build/src/app/corvint", "/home/me/corvint/build/src/app/corvint-helper"},
        {"/home/me/bin.d/corvint", "/home/me/bin.d/corvint-helper"},
    };
    for (const auto &c : cases) {
        // A new root each time, as create_symlink fails if the link exists. The expected paths
        // carry no root prefix: the link's text is used as it stands.
        QTemporaryDir root;
        std::filesystem::create_directories(root.filePath("proc/self").toStdString());
        std::filesystem::create_symlink(c.executable, root.filePath("proc/self/exe").toStdString());
        EXPECT_EQ(HelperPrograms::locate("corvint-helper", "CORVINT_TEST_HELPER", FsRoot(root.path().toStdString())),
                  QString::fromLatin1(c.helper))
            << c.executable;
    }
}
