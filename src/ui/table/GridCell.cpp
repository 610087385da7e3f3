/*
 * Compares two cells field by field, optional images by the identity of their pixmap rather than
 * by their pixels.
 */
#include "ui/table/GridCell.h"

namespace corvint {

namespace {

bool sameImage(const std::optional<QPixmap> &a, const std::optional<QPixmap> &b)
{
    // One image present and the other absent counts as a difference; past this test both are there
    // or neither is, so reading `b` below needs no check of its own.
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->cacheKey() == b->cacheKey();
}

} // namespace

bool operator==(const GridCell &a, const GridCell &b)
{
    return a.text == b.text && a.suffix == b.suffix && a.secondary == b.secondary &&
           a.secondaryColor == b.secondaryColor && sameImage(a.icon, b.icon) && a.iconSymbol == b.iconSymbol &&
           sameImage(a.trailingSymbol, b.trailingSymbol) && a.trailingTint == b.trailingTint &&
           a.textColor == b.textColor && a.heat == b.heat && a.meter == b.meter && a.bold == b.bold &&
           a.tooltip == b.tooltip && a.accessibleNote == b.accessibleNote;
}

} // namespace corvint
