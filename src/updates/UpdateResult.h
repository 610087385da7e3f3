#pragma once

#include "updates/AppcastItem.h"

#include <QString>

namespace corvint {

// What one update check came to.
struct UpdateResult {
    enum class Kind {
        // A newer version's package is staged and has just been verified.
        ready,
        // A message for the user.
        failed,
        // Nothing newer runs here.
        upToDate,
    };

    Kind kind = Kind::upToDate;
    AppcastItem item;
    QString package;
    QString message;

    static UpdateResult ready(AppcastItem item, QString package) { return {Kind::ready, std::move(item), package, {}}; }
    static UpdateResult failed(QString message) { return {Kind::failed, {}, {}, std::move(message)}; }
    static UpdateResult upToDate() { return {}; }

    friend bool operator==(const UpdateResult &, const UpdateResult &) = default;
};

} // namespace corvint
