/*
 * Drives Elevation through a scripted pkexec, so no real prompt appears, and checks
 * isTrustedProgram against a folder tree built for the purpose. The run tests look at how exit
 * statuses, error output and a time-out come back in the result. The trust test resets the tree's
 * modes before each case, spoils one thing, and asks again, so the cases don't depend on their
 * order.
 */
#include "platform/Elevation.h"
#include "support/FakePkexec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvint;
using namespace std::chrono_literals;

TEST(Elevation, pkexecPathComesFromTheEnvironmentOrTheSystem)
{
    const QByteArray saved = qgetenv("CORVINT_PKEXEC");
    qunsetenv("CORVINT_PKEXEC");
    EXPECT_EQ(Elevation::defaultPkexec(), "/usr/bin/pkexec");
    qputenv("CORVINT_PKEXEC", "/opt/fake/pkexec");
    EXPECT_EQ(Elevation::defaultPkexec(), "/opt/fake/pkexec");
    EXPECT_EQ(Elevation().pkexec(), "/opt/fake/pkexec");
    // isNull tells an unset variable from one set to nothing. Putting a null value back would
    // leave the variable set but empty for later tests in this process.
    if (saved.isNull())
        qunsetenv("CORVINT_PKEXEC");
    else
        qputenv("CORVINT_PKEXEC", saved);
}

TEST(Elevation, reportsStatusAndOutputAndBoundsThePrompt)
{
    {
        const FakePkexec fake("echo 'Not authorized' >&2; exit 127");
        const auto result = Elevation(fake.path()).run("/bin/true", {});
        EXPECT_EQ(result.outcome, Elevation::Outcome::failed);
        EXPECT_EQ(result.status, 127);
        EXPECT_EQ(result.output, "Not authorized\n");
    }
    {
        // A prompt nobody answers: the time-out ends it as a failure, not as a dismissal or a success.
        const FakePkexec fake("exec sleep 30");
        // The script's exec turns the shell into sleep, so the process that gets ended is the
        // sleeper itself and no child outlives it. Status 15 is the number of SIGTERM, not an exit
        // code.
        const auto result = Elevation(fake.path(), 100ms).run("/bin/true", {});
        EXPECT_EQ(result.outcome, Elevation::Outcome::failed);
        EXPECT_EQ(result.status, 15);
    }
}

// Root runs the program only when nobody but root and its owner could swap it, or any folder on the way to it, while
// the prompt is up.
TEST(Elevation, aTrustedProgramHasOnlySafeFoldersAllTheWayDown)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString a = base.filePath(QStringLiteral("a"));
    const QString b = a + QStringLiteral("/b");
    const QString program = b + QStringLiteral("/helper");
    ASSERT_TRUE(QDir().mkpath(b));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(symlink(qPrintable(a), qPrintable(base.filePath(QStringLiteral("link")))), 0);
    const unsigned me = geteuid();
    // An ASSERT inside a lambda returns from the lambda alone, so a failed chmod marks the test
    // failed but the case still runs.
    auto mode = [](const QString &path, mode_t bits) { ASSERT_EQ(chmod(qPrintable(path), bits), 0); };
    auto safe = [&] {
        for (const QString &folder : {base.path(), a, b})
            mode(folder, 0755);
        mode(program, 0755);
    };
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString path;
        unsigned owner;
        bool trusted;
    };
    // 0757 leaves the group bit clear, so that row fails on the write bit for others alone; 0777
    // sets both. The link row reaches the same file as the first row, so just the spelling of the
    // path differs.
    const std::vector<Case> cases{
        {"every folder safe", [] {}, program, me, true},
        {"a folder two above, group-writable", [&] { mode(a, 0775); }, program, me, false},
        {"a folder two above, writable by all", [&] { mode(a, 0777); }, program, me, false},
        {"the program's own folder, writable by all", [&] { mode(b, 0757); }, program, me, false},
        {"the program, group-writable", [&] { mode(program, 0775); }, program, me, false},
        {"another owner's program", [] {}, program, me + 1, false},
        {"a link on the way", [] {}, base.filePath(QStringLiteral("link/b/helper")), me, false},
        {"a way round", [] {}, b + QStringLiteral("/../b/helper"), me, false},
        {"a relative path", [] {}, QStringLiteral("a/b/helper"), me, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        safe();
        c.arrange();
        EXPECT_EQ(Elevation::isTrustedProgram(c.path, c.owner), c.trusted);
    }
    if (me == 0) {
        // A folder of another user's on the way.
        safe();
        // Changing an owner needs root, hence the condition. The modes are still 0755 here, so
        // ownership is the one reason left to refuse.
        ASSERT_EQ(chown(qPrintable(a), 65534, 65534), 0);
        EXPECT_FALSE(Elevation::isTrustedProgram(program, me));
    }
}
