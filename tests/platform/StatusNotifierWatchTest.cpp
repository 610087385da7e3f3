// The tray host question on a private bus, with a watcher that answers, one that never answers and none at all: the
// question never holds the thread that asks it.
#include "platform/StatusNotifierWatch.h"

#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// A watcher on the test's own thread: it answers the property question, or swallows it when `silent`.
class FakeWatcher : public QDBusVirtualObject {
public:
    bool silent = false;
    bool host = true;
    int asked = 0;
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != u"Get" || message.arguments().value(1).toString() != u"IsStatusNotifierHostRegistered")
            return false;
        ++asked;
        if (!silent)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(host))));
        return true;
    }
};

} // namespace

TEST(StatusNotifierWatch, followsTheWatchersAnswerAndNeverWaitsForIt)
{
    test::ensureCoreApplication();
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection desktop = bus.connect("watcher");
    QDBusConnection app = bus.connect("app");
    ASSERT_TRUE(desktop.isConnected() && app.isConnected());

    StatusNotifierWatch watch(app, 400);
    std::vector<bool> changes;
    QObject::connect(&watch, &StatusNotifierWatch::changed, [&](bool registered) { changes.push_back(registered); });

    // No watcher on the bus: no host, and nothing to report.
    watch.ask();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.isAsking(); }));
    EXPECT_FALSE(watch.hostRegistered());
    EXPECT_TRUE(changes.empty());

    FakeWatcher watcher;
    ASSERT_TRUE(desktop.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(desktop.registerService("org.kde.StatusNotifierWatcher"));
    watch.ask();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.isAsking(); }));
    EXPECT_TRUE(watch.hostRegistered());
    EXPECT_EQ(changes, std::vector<bool>{true});

    // A watcher that stops answering: the question returns at once, the loop keeps turning while it is open, a
    // second question is not sent beside it, and the time-out counts as no host.
    watcher.silent = true;
    int turns = 0;
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&] { ++turns; });
    turning.start(10);
    watch.ask();
    EXPECT_TRUE(watch.isAsking()) << "the question waited for its answer";
    watch.ask();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.isAsking(); }));
    EXPECT_GT(turns, 5);
    EXPECT_EQ(watcher.asked, 2);
    EXPECT_FALSE(watch.hostRegistered());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    watcher.silent = false;
    watcher.host = false;
    watch.ask();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.isAsking(); }));
    EXPECT_FALSE(watch.hostRegistered());
    EXPECT_EQ(changes.size(), 2u) << "the same answer is no change";
}
