#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvint {

class DesktopEntries;

// Whether Corvint opens at login, and the switch for it.
class LoginRegistration {
public:
    virtual ~LoginRegistration() = default;

    virtual bool isEnabled() const = 0;
    // None when done, else the reason it wasn't, for the user.
    virtual std::optional<QString> registerApp() = 0;
    virtual std::optional<QString> unregisterApp() = 0;

    // The running application's autostart entry in the user's configuration.
    static std::shared_ptr<LoginRegistration> live();
    // The autostart entry of `appID` under `configHome`, for `executable`, written only when the installed
    // applications (`entries`, asked at each registration) start exactly that executable.
    static std::shared_ptr<LoginRegistration> autostart(QString configHome, QString appID, QString executable,
                                                        std::function<std::shared_ptr<const DesktopEntries>()> entries);

    // Why a build that is not the installed application is refused.
    static QString notInstalledText();
};

} // namespace corvint
