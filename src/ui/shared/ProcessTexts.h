#pragma once

#include "core/ProcSample.h"

#include <QString>

// What pages and windows say of a process besides its figures: its machine architecture and the symbol that stands
// for it without an icon.
namespace corvint::ProcessTexts {

// The host is 64-bit ARM; read once.
bool appleSilicon();
// The word for a machine architecture as uname names it: "ARM64", "x86-64", else the name itself.
QString architectureWord(const QString &machine);
// The host's architecture word.
const QString &hostArchitecture();

// The symbol name of a process without an icon.
QString symbol(const ProcSample &sample);

} // namespace corvint::ProcessTexts
