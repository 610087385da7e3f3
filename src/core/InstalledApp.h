#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace corvint {

// One installed application, as the app catalog lists it.
struct InstalledApp {
    QString path;
    QString name;
    std::optional<QString> bundleID;

    bool operator==(const InstalledApp &) const = default;
};

inline size_t qHash(const InstalledApp &app, size_t seed = 0)
{
    return qHashMulti(seed, app.path, app.name, app.bundleID.value_or(QString()), app.bundleID.has_value());
}

} // namespace corvint
