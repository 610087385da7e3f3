#pragma once

#include <QString>

namespace corvint {

// What a Debian package says it is, from the control file inside it.
struct DebianControl {
    QString package;
    QString version;

    friend bool operator==(const DebianControl &, const DebianControl &) = default;
};

} // namespace corvint
