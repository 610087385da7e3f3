/*
 * Switches opening at login on and off through an autostart entry. live() hands the running
 * application's details to autostart(), which wraps them in a registration that callers see only
 * through the abstract interface. Enabling first checks that the executable is the installed one;
 * reading the state and disabling go straight to the entry.
 */
#include "ui/settings/LoginRegistration.h"

#include "core/Product.h"
#include "platform/DesktopEntries.h"
#include "platform/LoginItem.h"

#include <QCoreApplication>

namespace corvint {

namespace {

class AutostartRegistration final : public LoginRegistration {
public:
    AutostartRegistration(LoginItem item, QString appID, QString executable,
                          std::function<std::shared_ptr<const DesktopEntries>()> entries)
        : m_item(std::move(item)),
          m_appID(std::move(appID)),
          m_executable(std::move(executable)),
          m_entries(std::move(entries))
    {}

    bool isEnabled() const override { return m_item.isEnabled(); }

    std::optional<QString> registerApp() override
    {
        // A development build never writes an entry: it would start that build at every login.
        const std::shared_ptr<const DesktopEntries> entries = m_entries ? m_entries() : nullptr;
        // A missing callback or a null result is refused in the same way as an executable that is
        // not installed.
        if (!entries || !LoginItem::isInstalledApp(*entries, m_appID, m_executable))
            return notInstalledText();
        return m_item.enable(m_executable);
    }

    // Not subject to the installed check, so a development build can still ask for an entry to be
    // removed.
    std::optional<QString> unregisterApp() override { return m_item.disable(); }

private:
    LoginItem m_item;
    QString m_appID;
    QString m_executable;
    std::function<std::shared_ptr<const DesktopEntries>()> m_entries;
};

} // namespace

std::shared_ptr<LoginRegistration> LoginRegistration::live()
{
    return autostart(LoginItem::standardConfigHome(), Product::bundleID(), QCoreApplication::applicationFilePath(),
                     &DesktopEntries::shared);
}

std::shared_ptr<LoginRegistration>
LoginRegistration::autostart(QString configHome, QString appID, QString executable,
                             std::function<std::shared_ptr<const DesktopEntries>()> entries)
{
    // appID is copied here because the next statement moves it into the registration.
    LoginItem item(std::move(configHome), appID);
    return std::make_shared<AutostartRegistration>(std::move(item), std::move(appID), std::move(executable),
                                                   std::move(entries));
}

QString LoginRegistration::notInstalledText()
{
    return QStringLiteral("Corvint can open at login only when it is installed.");
}

} // namespace corvint
