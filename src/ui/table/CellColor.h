#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace corvint {

// The colour of a cell's text or symbol: a role of the appearance, resolved when the cell is painted, or a fixed
// colour. Cells built before a switch between light and dark paint in the new colours without being rebuilt, and two
// cells stay comparable: colours are equal when they are the same role or the same fixed colour.
class CellColor {
public:
    enum class Role { label, secondaryLabel, tertiaryLabel, critical, good, fixed };

    // A fixed colour; implicit, so a plain colour can stand wherever one is taken.
    CellColor(const QColor &color) : m_role(Role::fixed), m_color(color) {}

    static CellColor label() { return CellColor(Role::label); }
    static CellColor secondaryLabel() { return CellColor(Role::secondaryLabel); }
    static CellColor tertiaryLabel() { return CellColor(Role::tertiaryLabel); }
    static CellColor critical() { return CellColor(Role::critical); }
    static CellColor good() { return CellColor(Role::good); }

    Role role() const { return m_role; }
    // The fixed colour; invalid for a role.
    QColor fixedColor() const { return m_color; }

    QColor resolve(bool dark, const QPalette &palette) const;
    QColor resolve(const QWidget *widget) const;

    friend bool operator==(const CellColor &a, const CellColor &b)
    {
        return a.m_role == b.m_role && (a.m_role != Role::fixed || a.m_color == b.m_color);
    }

private:
    explicit CellColor(Role role) : m_role(role) {}

    Role m_role;
    QColor m_color;
};

} // namespace corvint
