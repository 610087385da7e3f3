#pragma once

#include "ui/tray/MenuBarReadout.h"

#include <QIconEngine>

#include <memory>

namespace corvint {

// Draws a square readout at whatever size is asked for, so the tray gets crisp marks at its own icon size rather
// than a scaled picture: an XEmbed tray paints at its embed window's size, and a StatusNotifierItem host picks from
// the sizes listed.
class ReadoutIconEngine final : public QIconEngine {
public:
    // `drawnSide`, when given, takes the side in device pixels of every drawing: the size the tray gives the item,
    // known without asking the display server.
    explicit ReadoutIconEngine(MenuBarReadout::SquareReadout readout, std::shared_ptr<int> drawnSide = {});

    const MenuBarReadout::SquareReadout &readout() const { return m_readout; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    MenuBarReadout::SquareReadout m_readout;
    std::shared_ptr<int> m_drawnSide;
};

} // namespace corvint
