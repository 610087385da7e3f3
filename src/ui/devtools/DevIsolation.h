#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace corvint {

// The developer entries write settings, pictures and login entries as the application would; they run only inside
// a private home made for them (scripts/devtool.sh), never against a developer's own.
namespace DevIsolation {

// Why the environment is no isolated home: CORVINT_DEV_HOME must be a folder of this user that only this user can
// enter, and HOME and every XDG folder the application writes to must lie inside it. None when it is one.
std::optional<QString> refusal(const QProcessEnvironment &environment);

} // namespace DevIsolation

} // namespace corvint
