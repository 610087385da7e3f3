/*
 * Checks that the end of a sleep is reported once, and only when the signal comes from the owner
 * of the login service's name. A private bus takes the place of the system bus, with separate
 * connections for the service, the listener and an impostor. Signals arrive through the event
 * loop, so each check comes after a wait.
 */
#include "platform/LogindWake.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

// True announces that the machine is about to sleep, false that it is awake again.
void prepareForSleep(QDBusConnection &bus, bool sleeping)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    bus.send(signal);
}

} // namespace

TEST(LogindWake, reportsWakingOnly)
{
    test::ensureCoreApplication();
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection server = bus.connect(QStringLiteral("logind-service"));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.login1")));

    LogindWake wake(bus.connect(QStringLiteral("logind-client")));
    ASSERT_TRUE(wake.isConnected());
    int woke = 0;
    QObject::connect(&wake, &LogindWake::woke, [&] { ++woke; });

    prepareForSleep(server, true);
    prepareForSleep(server, false);
    EXPECT_TRUE(test::waitUntil([&] { return woke == 1; }));
    // The condition is never met, so the event loop turns for the full 200 ms and a wrong second
    // report has time to arrive.
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(woke, 1) << "going to sleep is not a wake";

    // The same signal from someone who is not logind is not listened to.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    prepareForSleep(impostor, false);
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(woke, 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

TEST(LogindWake, quietWithoutABus)
{
    test::ensureCoreApplication();
    // No connection was ever opened under this name, so the object starts without a bus.
    LogindWake wake(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_FALSE(wake.isConnected());
}
