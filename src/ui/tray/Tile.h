#pragma once

#include "ui/tray/RoundedPlate.h"

#include <QWidget>

class QVBoxLayout;

namespace corvint {

// A rounded, faintly shaded card for one group of the panel's figures; its content goes in layout().
class Tile : public QWidget {
    Q_OBJECT
public:
    explicit Tile(int spacing, QWidget *parent = nullptr);

    QVBoxLayout *content() const { return m_content; }
    // The fill in this tile's appearance.
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
    RoundedPlate m_plate;
};

} // namespace corvint
