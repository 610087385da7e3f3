#pragma once

#include "ui/table/CellColor.h"

#include <QMetaType>
#include <QPixmap>
#include <QString>

#include <optional>

namespace corvint {

// What one cell of an outline table shows. The default is the empty cell: no text, nothing optional, not bold.
// Two cells are equal when all fourteen fields are: images by their pixmap's cache key (the icon caches hand out
// the same pixmap for the same image), colours as CellColor compares them.
struct GridCell {
    QString text;
    // Appended after one space, in the secondary colour.
    std::optional<QString> suffix;
    // A smaller label appended after two spaces (a status such as "Suspended").
    std::optional<QString> secondary;
    // Of `secondary`; none means the secondary label colour.
    std::optional<CellColor> secondaryColor;
    // Drawn before the text (an application's icon).
    std::optional<QPixmap> icon;
    // The symbol drawn on a tile before the text when there is no icon.
    std::optional<QString> iconSymbol;
    // A small image after the text, tinted when drawn.
    std::optional<QPixmap> trailingSymbol;
    // Of `trailingSymbol`; none means the secondary label colour.
    std::optional<CellColor> trailingTint;
    // Of the main text; none means the label colour.
    std::optional<CellColor> textColor;
    // Heat value of the figure, 0 and up.
    std::optional<double> heat;
    // Filled share of the meter bar under the figure, 0 to 1; more fills the whole bar.
    std::optional<double> meter;
    bool bold = false;
    // Shown as plain text, whatever it looks like.
    std::optional<QString> tooltip;
    // Never drawn: what a screen reader hears after the texts, for what the cell shows by a symbol or colour alone
    // ("Efficiency Mode", "Disabled") or what tells its row apart from rows of the same name ("PID 812").
    std::optional<QString> accessibleNote;

    friend bool operator==(const GridCell &a, const GridCell &b);
};

} // namespace corvint

Q_DECLARE_METATYPE(corvint::GridCell)
