#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The design's symbol names and where each one's artwork comes from: the desktop's icon theme for most, a small
// drawing of our own for the few the theme has no fitting glyph for. All artwork is single-colour, so it can be
// tinted.
namespace corvint::Symbols {

struct Source {
    QString themeIcon; // a freedesktop icon name; empty for our own drawing
    QString resource;  // our own drawing; empty for a theme icon
};

// Every name the table knows.
QStringList names();

// Where a symbol's artwork comes from; none for a name the table does not know.
std::optional<Source> source(const QString &name);

// The glyph in black on transparent, fitted into a square of `pixels`; a null image for an unknown name or when
// the icon theme lacks the icon.
QImage render(const QString &name, int pixels);

// Makes the icon theme reachable on every platform plugin (the offscreen one searches no system folder) and sets
// the fallback theme. Runs once; every lookup here calls it first.
void useDesktopIconTheme();

} // namespace corvint::Symbols
