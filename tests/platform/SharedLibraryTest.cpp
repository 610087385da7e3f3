/*
 * Opens libraries at run time and calls a function found that way, then inspects the built app to
 * make sure that two libraries meant for such late opening aren't linked into it.
 */
#include "platform/SharedLibrary.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvint;

TEST(SharedLibrary, resolvesTheFunctionsOfALibraryThatOpensAndNothingElse)
{
    const SharedLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.isLoaded());
    decltype(&::getpid) getPid = nullptr;
    ASSERT_TRUE(libc.resolve(getPid, "getpid"));
    EXPECT_EQ(getPid(), ::getpid());
    // Starting from a valid address lets the check below prove that a failed resolve clears the
    // pointer, so no caller is left with an old one.
    decltype(&::getpid) missing = &::getpid;
    EXPECT_FALSE(libc.resolve(missing, "corvint_no_such_function"));
    EXPECT_EQ(missing, nullptr);

    const SharedLibrary gone("libcorvint-no-such-library.so.1");
    EXPECT_FALSE(gone.isLoaded());
    decltype(&::getpid) none = &::getpid;
    EXPECT_FALSE(gone.resolve(none, "getpid"));
    EXPECT_EQ(none, nullptr);
}

// The sound server's and OpenSSL's libraries are opened when first needed; linked again, they would be mapped in
// every run.
TEST(SharedLibrary, theAppLinksNeitherTheSoundServersNorOpenSslsLibrary)
{
    const QString app = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint");
    if (!QFileInfo::exists(app))
        GTEST_SKIP() << "the app is not built";
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), app});
    ASSERT_TRUE(readelf.waitForFinished(60000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    // Empty output from readelf would let both checks below pass, so a library that must be listed
    // is looked for first.
    ASSERT_TRUE(dynamic.contains(QStringLiteral("libQt6Core"))) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libpulse")));
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libcrypto")));
}
