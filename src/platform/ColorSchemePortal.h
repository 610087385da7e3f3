#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace corvint {

// The desktop's light or dark preference, from the freedesktop settings portal
// (org.freedesktop.appearance color-scheme). Without a bus, a portal or a preference there is no answer.
class ColorSchemePortal : public QObject {
    Q_OBJECT
public:
    // Reads the preference once, waiting at most `timeoutMs`, and then follows the portal's change signal.
    explicit ColorSchemePortal(const QDBusConnection &bus, int timeoutMs = 250, QObject *parent = nullptr);

    // true: prefers dark; false: prefers light; none: no preference or no portal.
    std::optional<bool> prefersDark() const { return m_prefersDark; }

    // The portal's color-scheme value (0 no preference, 1 dark, 2 light), also wrapped in one or two variants as
    // the portal's Read method returns it. Anything else counts as no preference.
    static std::optional<bool> fromSchemeValue(const QVariant &value);

signals:
    void changed(std::optional<bool> prefersDark);

private slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
};

} // namespace corvint
