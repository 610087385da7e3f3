#pragma once

#include <QString>

// Texts written for another desktop that name one of its own things, and the words a Linux desktop uses instead.
namespace corvint::PlatformWords {

// The text with every such word replaced.
QString apply(const QString &text);

// The name shown for the root volume when it has no label.
const QString &defaultVolumeName();

// Who makes the operating system, where a text names the maker of the one it was written for: the distribution's
// name from os-release, "Linux" when unknown. Read once.
const QString &systemMakerName();

} // namespace corvint::PlatformWords
