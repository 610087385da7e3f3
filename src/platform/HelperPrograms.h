#pragma once

#include "proc/FsRoot.h"

#include <QString>

// Where the engine finds the stand-in programs it runs: in <prefix>/libexec/corvint when it runs installed as
// <prefix>/bin/corvint, next to its own executable when it runs from a build, unless the environment names another
// program (CORVINT_TOP_PROGRAM, CORVINT_NETTOP_PROGRAM, CORVINT_LAUNCHCTL_PROGRAM, CORVINT_PROCCTL_PROGRAM), as tests
// may.
namespace corvint::HelperPrograms {

QString top();
QString netTop();
// The service-manager stand-in; CORVINT_LAUNCHCTL_PROGRAM names another.
QString launchctl();
// The process actions' root side; CORVINT_PROCCTL_PROGRAM names another.
QString procctl();

// `name` in <prefix>/libexec/corvint when the running executable (read through /proc/self/exe below root) is in a
// folder named bin, else in the executable's folder; unless the environment variable holds an absolute path. Empty
// when neither gives an absolute path.
QString locate(const char *name, const char *environmentVariable, const FsRoot &root = FsRoot());

} // namespace corvint::HelperPrograms
