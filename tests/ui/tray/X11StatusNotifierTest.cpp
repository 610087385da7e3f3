// The real corvint on a private session bus where the test plays the desktop's StatusNotifierWatcher: the tray item
// registers there, carries its tooltip and its icon at the tray sizes, and Activate or ContextMenu opens the panel at
// the pointer (the host gives no icon place).
#include "support/RealApp.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <set>

namespace {

using namespace corvint::test;

// Answers on a thread of its own, as a desktop's watcher answers whatever the test is doing: Qt asks it whether a host
// is registered while the test's own thread waits for the app, and a watcher on that thread would leave the app
// waiting out its D-Bus timeout and taking the tray for gone.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        const std::lock_guard lock(m_mutex);
        return m_registered;
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        const std::lock_guard lock(m_mutex);
        m_registered << service;
    }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable std::mutex m_mutex;
    QStringList m_registered;
};

// A watcher that has stopped answering: it takes every question and never replies.
class SilentWatcher : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++questions;
        return true;
    }
    std::atomic<int> questions = 0;
};

bool waitFor(const std::function<bool()> &condition, int ms = patienceMs)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// The visible windows of the application 340 px wide: its panel.
QRect panelGeometry(qint64 pid)
{
    const QStringList windows = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", ".*"})
                                    .split('\n', Qt::SkipEmptyParts);
    // Override-redirect popups carry no _NET_WM_PID through a window manager: look at every mapped window too.
    QStringList all = windows;
    all << xdotool({"search", "--onlyvisible", "--classname", "corvint"}).split('\n', Qt::SkipEmptyParts);
    for (const QString &window : all) {
        const QString shape = xdotool({"getwindowgeometry", "--shell", window});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString &line : shape.split('\n')) {
            const QString key = line.section('=', 0, 0);
            const int value = line.section('=', 1).toInt();
            if (key == "X")
                x = value;
            else if (key == "Y")
                y = value;
            else if (key == "WIDTH")
                w = value;
            else if (key == "HEIGHT")
                h = value;
        }
        if (w == 340)
            return QRect(x, y, w, h);
    }
    return {};
}

QVariant property(QDBusConnection &bus, const QString &service, const QString &name)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, patienceMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

class X11StatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return daemon.canReadLine(); })) << "dbus-daemon gave no address";
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        ASSERT_TRUE(home.prepare());
        ASSERT_TRUE(home.writeSettings());
    }

    void TearDown() override
    {
        for (QProcess *process : {&app, &daemon}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("sni-test"));
        watcherThread.quit();
        watcherThread.wait();
    }

    // The built program in its own home, on the test's session bus.
    bool startApp()
    {
        QProcessEnvironment env = home.environment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint"), {});
        return app.waitForStarted();
    }

    QThread watcherThread;
    QProcess daemon;
    QString address;
    AppHome home;
    QProcess app;
};

} // namespace

TEST_F(X11StatusNotifierTest, itemRegistersWithItsTooltipAndIconsAndOpensThePanelAtThePointer)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("sni-test"));
    ASSERT_TRUE(bus.isConnected());
    auto *watcher = new FakeWatcher;
    watcher->moveToThread(&watcherThread);
    QObject::connect(&watcherThread, &QThread::finished, watcher, &QObject::deleteLater);
    watcherThread.start();
    ASSERT_TRUE(bus.registerObject("/StatusNotifierWatcher", watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService("org.kde.StatusNotifierWatcher"));

    ASSERT_TRUE(startApp());

    ASSERT_TRUE(waitFor([&] { return !watcher->items().isEmpty(); }))
        << "no item registered: " << app.readAllStandardError().toStdString();
    const QString service = watcher->items().first();
    // Registered under its own connection's name.
    EXPECT_EQ(qint64(bus.interface()->servicePid(service).value()), app.processId()) << service.toStdString();

    // The tooltip's title carries the figures; it is written with the first readout.
    QString title;
    ASSERT_TRUE(waitFor([&] {
        const QDBusArgument tip = property(bus, service, "ToolTip").value<QDBusArgument>();
        QString icon, text;
        tip.beginStructure();
        tip >> icon;
        tip.beginArray();
        while (!tip.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            tip.beginStructure();
            tip >> w >> h >> bytes;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        return title.startsWith("Corvint: CPU ");
    })) << title.toStdString();
    EXPECT_TRUE(title.contains(", memory ")) << title.toStdString();

    // The icon at every size a host may pick.
    const QDBusArgument pixmaps = property(bus, service, "IconPixmap").value<QDBusArgument>();
    std::set<int> widths;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> w >> h >> bytes;
        pixmaps.endStructure();
        EXPECT_EQ(w, h);
        EXPECT_EQ(bytes.size(), w * h * 4);
        widths.insert(w);
    }
    pixmaps.endArray();
    for (int side : {16, 22, 24, 32, 48})
        EXPECT_TRUE(widths.count(side)) << side;

    // Activate with the pointer there: the panel opens at the pointer, below it.
    xdotool({"mousemove", "--sync", "900", "40"});
    QDBusMessage activate =
        QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
    activate << 900 << 40;
    bus.call(activate, QDBus::Block, patienceMs);
    QRect panel;
    ASSERT_TRUE(waitFor([&] { return (panel = panelGeometry(app.processId())).isValid(); })) << "the panel opened";
    EXPECT_NEAR(panel.center().x(), 900, 2);
    EXPECT_GE(panel.top(), 41 + 5);
    EXPECT_LE(panel.top(), 41 + 13);

    // Esc, then the context-menu request opens it again, at the new pointer.
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return !panelGeometry(app.processId()).isValid(); })) << "closed by Esc";
    QThread::msleep(400);
    xdotool({"mousemove", "--sync", "600", "30"});
    QDBusMessage context =
        QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu");
    context << 600 << 30;
    bus.call(context, QDBus::Block, patienceMs);
    ASSERT_TRUE(waitFor([&] { return (panel = panelGeometry(app.processId())).isValid(); })) << "opened again";
    EXPECT_NEAR(panel.center().x(), 600, 2);
}

// A desktop whose watcher stopped answering: the tray checks ask it every few seconds, and none of them holds the
// window, so a logout's SIGTERM still ends the program at once.
TEST_F(X11StatusNotifierTest, aWatcherThatNeverAnswersHoldsNothing)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("sni-test"));
    ASSERT_TRUE(bus.isConnected());
    SilentWatcher watcher;
    ASSERT_TRUE(bus.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(bus.registerService("org.kde.StatusNotifierWatcher"));

    ASSERT_TRUE(startApp());
    ASSERT_TRUE(waitFor([&] { return !visibleWindow("Processes").isEmpty(); }))
        << app.readAllStandardError().toStdString();
    // A check after the window came: a program that waits for the answer is waiting now.
    const int before = watcher.questions;
    ASSERT_TRUE(waitFor([&] { return watcher.questions > before; })) << "the tray was not checked again";
    QElapsedTimer waited;
    waited.start();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    // A second is what it takes; a program waiting out the D-Bus time-out (25 s) never meets the bound.
    ASSERT_TRUE(app.waitForFinished(10000)) << "still running after SIGTERM";
    EXPECT_EQ(app.exitCode(), 0);
    RecordProperty("sigterm-ms", int(waited.elapsed()));
}

#include "X11StatusNotifierTest.moc"
