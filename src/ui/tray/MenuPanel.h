#pragma once

#include "ui/tray/RoundedPlate.h"

#include <QBitmap>
#include <QWidget>

#include <functional>
#include <vector>

namespace corvint {

// The tray's drop-down panel: a frameless popup that closes on Esc and on a click outside it, and hides rather than
// being deleted, so its content keeps its state between openings. onClose runs once per closing, by whatever path.
class MenuPanel : public QWidget {
    Q_OBJECT
public:
    // The panel owns the root and sizes itself to it.
    explicit MenuPanel(QWidget *root, QWidget *parent = nullptr);

    QWidget *host() const { return m_host; }
    std::function<void()> onClose;

    // Sizes the panel to its content, places it by the icon's rectangle (on screen) and shows it.
    void showBelow(const QRect &icon);

    struct Screen {
        QRect geometry;
        QRect available;
    };
    // The panel's top-left corner: centred on the icon, below it when the icon is in the upper half of its screen
    // and above it otherwise, kept 8 px inside the available frame (the right and lower limits win when it can't
    // be). The icon's screen holds its centre; else the primary one; with no screen, 1440 x 900.
    static QPoint placement(const QRect &icon, const QSize &size, const std::vector<Screen> &screens, int primary);
    // A mask of the size with corners of the radius.
    static QBitmap roundedMask(const QSize &size, int radius);

    // Drawn translucent over a compositor; opaque and masked without one.
    bool isTranslucent() const { return m_translucent; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kRadius = 12;

    QWidget *m_host;
    bool m_translucent;
    bool m_shown = false;
    RoundedPlate m_plate;
};

} // namespace corvint
