/*
 * Asks the settings portal for the colour scheme once during construction, then listens to its
 * change signal, so the cached answer follows the desktop without polling. The first reply and the
 * later signals both pass through fromSchemeValue, which strips the variant wrappers and maps the
 * number to dark, light or none. Only a result that differs from the cached one is stored and
 * announced.
 */
#include "platform/ColorSchemePortal.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace corvint {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The cap ends the loop after four layers however deeply the value is nested; a fifth layer stays
// boxed, and fromSchemeValue then treats it as no preference.
QVariant unwrap(QVariant value)
{
    // Read returns the value boxed twice (v of v); a signal boxes it once.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

ColorSchemePortal::ColorSchemePortal(const QDBusConnection &bus, int timeoutMs, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    // Holds up the calling thread until the reply or the timeout. A timeout or an error arrives as
    // another message type, so m_prefersDark stays empty.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_prefersDark = fromSchemeValue(reply.arguments().constFirst());
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
}

std::optional<bool> ColorSchemePortal::fromSchemeValue(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    // The portal sends an unsigned number; a text such as "1" is not a scheme.
    if (plain.metaType() != QMetaType::fromType<uint>() && plain.metaType() != QMetaType::fromType<int>())
        return std::nullopt;
    switch (plain.toInt()) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt;
    }
}

void ColorSchemePortal::settingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns != kNamespace || key != kKey)
        return;
    const auto next = fromSchemeValue(value.variant());
    // Compares meanings, not raw numbers: going from 0 to 3 is none both times and emits nothing.
    if (next == m_prefersDark)
        return;
    m_prefersDark = next;
    emit changed(next);
}

} // namespace corvint
