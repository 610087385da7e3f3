#include "platform/Elevation.h"
#include "support/FakePkexec.h"

#include <gtest/gtest.h>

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
        const auto result = Elevation(fake.path(), 100ms).run("/bin/true", {});
        EXPECT_EQ(result.outcome, Elevation::Outcome::failed);
        EXPECT_EQ(result.status, 15);
    }
}
