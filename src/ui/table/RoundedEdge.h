#pragma once

#include "ui/kit/ShapeCache.h"

#include <QWidget>

namespace corvint {

// The table's rounded corners in the canvas colour and its hairline border, painted over the rows.
class RoundedEdge final : public QWidget {
public:
    explicit RoundedEdge(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    // A hidden page's table keeps no pixels of its edge.
    void hideEvent(QHideEvent *event) override;

private:
    ShapeCache m_edge;
};

} // namespace corvint
