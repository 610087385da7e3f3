/*
 * Gives the content a margin of 10 on each side and paints a rounded plate behind it, resolving
 * the fill on each paint so that a changed appearance makes the cached plate redraw.
 */
#include "ui/tray/Tile.h"

#include "ui/kit/DynamicColor.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvint {

Tile::Tile(int spacing, QWidget *parent) : QWidget(parent), m_content(new QVBoxLayout(this))
{
    m_content->setContentsMargins(10, 10, 10, 10);
    m_content->setSpacing(spacing);
}

QColor Tile::fill() const
{
    static const DynamicColor color(QColor::fromRgbF(0, 0, 0, 0.045f), QColor::fromRgbF(1, 1, 1, 0.07f));
    return color.resolve(this);
}

void Tile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_plate.paint(painter, *this, {fill(), QColor(), 1, 11, 0});
}

} // namespace corvint
