#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace corvint {

// Starts a program that lives on its own, as a desktop launcher does: in a new session, not a child of ours (an
// intermediate child exits at once and is reaped, so nothing is left to reap later), standard input from /dev/null,
// default signal handling, an empty signal mask and the descriptor limit we were given before raising our own. Never
// through a shell.
namespace DetachedProcess {

struct Result {
    std::int32_t pid = 0; // the started program's pid
    QString error;        // empty on success
    bool ok() const { return error.isEmpty(); }
};

// argv[0] must be an absolute path. environment holds "NAME=value" items set on top of ours; workingDirectory empty
// keeps ours. Exec failures (missing program, no permission) come back as an error.
Result start(const QStringList &argv, const QStringList &environment = {}, const QString &workingDirectory = {});

} // namespace DetachedProcess

} // namespace corvint
