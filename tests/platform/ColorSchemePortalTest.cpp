#include "platform/ColorSchemePortal.h"

#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace corvint;

namespace {

// The settings portal as a desktop offers it, answering Read with a scheme boxed twice.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;

public slots:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (ns != "org.freedesktop.appearance" || key != "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

} // namespace

TEST(ColorSchemePortal, schemeValues)
{
    const auto boxed = [](const QVariant &inner) { return QVariant::fromValue(QDBusVariant(inner)); };
    const std::pair<QVariant, std::optional<bool>> cases[] = {
        {QVariant(1u), true},
        {QVariant(2u), false},
        {QVariant(0u), std::nullopt},
        {QVariant(7u), std::nullopt},
        {boxed(1u), true},
        {boxed(boxed(2u)), false},
        {QVariant(QStringLiteral("1")), std::nullopt},
        {QVariant(), std::nullopt},
        {boxed(QVariant()), std::nullopt},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(ColorSchemePortal::fromSchemeValue(value), expected) << value.typeName();
}

TEST(ColorSchemePortal, noBusGivesNoPreference)
{
    test::ensureCoreApplication();
    ColorSchemePortal portal(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(portal.prefersDark(), std::nullopt);
}

TEST(ColorSchemePortal, readsThePreferenceAndFollowsItsChanges)
{
    test::ensureCoreApplication();
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";

    QDBusConnection client = bus.connect("portal-client");
    ASSERT_TRUE(client.isConnected());
    {
        ColorSchemePortal absent(client, 1000);
        EXPECT_EQ(absent.prefersDark(), std::nullopt) << "no portal on the bus";
    }

    // The portal answers from its own thread, as another process would.
    QThread serviceThread;
    serviceThread.start();
    auto service = std::make_unique<FakePortal>();
    service->scheme = 1;
    service->moveToThread(&serviceThread);
    QDBusConnection server = bus.connect("portal-service");
    ASSERT_TRUE(
        server.registerObject("/org/freedesktop/portal/desktop", service.get(), QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService("org.freedesktop.portal.Desktop"));

    ColorSchemePortal portal(client, test::patienceMs);
    EXPECT_EQ(portal.prefersDark(), std::optional<bool>(true));

    std::vector<std::optional<bool>> changes;
    QObject::connect(&portal, &ColorSchemePortal::changed, [&](std::optional<bool> dark) { changes.push_back(dark); });
    auto emitSetting = [&](const QString &ns, uint scheme) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                 "SettingChanged");
        signal << ns << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(scheme));
        server.send(signal);
    };
    emitSetting("org.freedesktop.other", 1); // another setting of the same key name is not ours
    emitSetting("org.freedesktop.appearance", 2);
    emitSetting("org.freedesktop.appearance", 0);
    test::waitUntil([&] { return changes.size() >= 2; });
    EXPECT_EQ(changes, (std::vector<std::optional<bool>>{false, std::nullopt}));
    EXPECT_EQ(portal.prefersDark(), std::nullopt);

    server.unregisterObject("/org/freedesktop/portal/desktop");
    QMetaObject::invokeMethod(service.release(), "deleteLater");
    serviceThread.quit();
    serviceThread.wait();
}

#include "ColorSchemePortalTest.moc"
