#pragma once

#include <QPixmap>
#include <QScrollBar>

namespace corvint {

// A scroll bar that keeps its last drawing and copies it while nothing it shows has changed. The style draws a
// tall bar as several gradient and line fills of one row each, which the raster engine hands out to its worker
// threads: repainting the page under a long pane cost more than the pane itself. Hovered or pressed, it draws as
// usual.
class CachedScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // How many times the drawing was made anew. For tests.
    int drawings() const { return m_drawings; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Key {
        QSize size;
        qreal dpr = 0;
        int state = 0;
        int direction = 0;
        qint64 palette = 0;
        int minimum = 0;
        int maximum = 0;
        int position = 0;
        int value = 0;
        int pageStep = 0;
        int singleStep = 0;
        bool upsideDown = false;
        const void *style = nullptr;
        bool operator==(const Key &) const = default;
    };

    QPixmap m_picture;
    Key m_key;
    int m_drawings = 0;
};

} // namespace corvint
