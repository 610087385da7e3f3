#pragma once

#include <QString>

namespace corvint::HostMachine {

// The hardware name the kernel gives (uname's machine: "x86_64", "aarch64"); read once.
const QString &machine();

} // namespace corvint::HostMachine
