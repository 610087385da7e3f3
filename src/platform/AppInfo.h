#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace corvint {

// One running application as the desktop reports it.
struct AppInfo {
    enum class Kind {
        regular,
        accessory,
    };

    std::int32_t pid = 0;
    QString name;
    std::optional<QString> bundleID;
    std::optional<QString> bundlePath;
    Kind kind = Kind::regular;
    bool isHidden = false;
    bool isActive = false;

    bool operator==(const AppInfo &) const = default;
};

} // namespace corvint
