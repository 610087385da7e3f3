#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The system's user accounts.
namespace corvint::Accounts {

// The uid of an account name (through the system's user database, cached for the life of the program); a name
// made of digits alone is taken as the uid itself, as the process table shows a uid without a name. None for an
// unknown name.
std::optional<std::uint32_t> uid(const QString &name);

// The lowest uid of an ordinary person's account; below it are the system's own accounts.
inline constexpr std::uint32_t firstPersonUid = 1000;

} // namespace corvint::Accounts
