#pragma once

#include "core/ProcSample.h"

#include <QString>

// The cells of process tables, and the symbol that stands for a process without an icon.
namespace corvint::ProcessCells {

// The host is 64-bit ARM; read once.
bool appleSilicon();
// The word for a machine architecture as uname names it: "ARM64", "x86-64", else the name itself.
QString architectureWord(const QString &machine);
// The host's architecture word.
const QString &hostArchitecture();

// The symbol name of a process without an icon.
QString symbol(const ProcSample &sample);

} // namespace corvint::ProcessCells
