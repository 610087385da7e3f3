#pragma once

#include "updates/AppcastItem.h"
#include "updates/AppcastSignature.h"
#include "updates/UpdateResult.h"
#include "updates/UpdateTransport.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvint {

// One complete update check: the feed, the newest version that is newer and runs here, a package from the trusted
// host only, verified before it is kept in the staging folder, and older staged packages cleared out. Keeps nothing
// between checks; one check at a time is the controller's rule.
class UpdateChecker {
public:
    // Major, minor, patch.
    using SystemVersion = std::array<qint64, 3>;

    struct Limits {
        qint64 feedBytes = 4 * 1024 * 1024;
        // The most a package may hold, whatever length the item states; an item that states more is refused.
        qint64 packageBytes = 64 * 1024 * 1024;
        std::chrono::milliseconds feedDeadline = std::chrono::seconds(60);
        std::chrono::milliseconds packageDeadline = std::chrono::minutes(10);
    };

    struct Config {
        QUrl feedURL;
        qint64 currentBuild = 0;
        // The running version: a package must be newer.
        QString currentVersion;
        SystemVersion systemVersion{};
        std::shared_ptr<UpdateTransport> transport;
        // Empty: there is no folder to stage in (no home), and every download ends in the general failure.
        QString stagingDirectory;
        std::optional<AppcastSignature::PublicKey> publicKey;
        QString allowedHost;
        Limits limits;
    };

    explicit UpdateChecker(Config config);

    // Calls done once with the result, on the transport's thread; never fails otherwise.
    void check(std::function<void(UpdateResult)> done) const;

    const Config &config() const { return *m_config; }

    static QString generalFailure();
    static QString trustFailure();
    static QString verificationFailure();

    // $XDG_DATA_HOME/corvint/updates ($HOME/.local/share when it is not absolute); empty without a home.
    static QString liveStagingDirectory();
    // The distribution's version as dotted numbers; anything else counts as 0.0.0.
    static SystemVersion systemVersion(const QString &productVersion);
    // Whether a system of that version satisfies the minimum (none: any does).
    static bool runs(const std::optional<QString> &minimum, const SystemVersion &system);
    // The feed is not signed, only the package: whether the package says of itself that it is this product at the
    // item's version, and that version is newer than the running one.
    static bool packageMatches(QByteArrayView package, const AppcastItem &item, const QString &currentVersion);
    // A regular file of its own, within maxBytes, that verifies as the item's package and matches it.
    static bool stagedPackageIsIntact(const QString &path, const AppcastItem &item,
                                      const std::optional<AppcastSignature::PublicKey> &key, qint64 maxBytes,
                                      const QString &currentVersion);
    // The most a package of this item may hold: its stated length, within the package limit.
    qint64 packageCap(const AppcastItem &item) const;

private:
    std::shared_ptr<const Config> m_config;
};

} // namespace corvint
