#pragma once

#include "core/ProcessGroup.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

class QPainter;

namespace corvint {

// An app or process icon in a square, or, without an image, its symbol on a tile.
class ProcessIcon : public QWidget {
    Q_OBJECT
public:
    ProcessIcon(const QPixmap &image, const QString &symbol, qreal size, QWidget *parent = nullptr);

    void setImage(const QPixmap &image);
    void setSymbol(const QString &symbol);
    void setIconSize(qreal size);

    // The tile drawn without an image: its corner radius and the size of its symbol.
    struct Tile {
        qreal cornerRadius;
        qreal symbolSize;
    };
    static Tile tile(qreal size);

    // The icon a group's row shows: its app's, else that of the bundle or app folder holding its leader; none draws
    // the leader's symbol instead.
    static std::optional<QPixmap> forGroup(const ProcessGroup &group);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
    QString m_symbol;
    qreal m_size;
};

void paintProcessIcon(QPainter &painter, const QRectF &rect, const QPixmap &image, const QString &symbol,
                      const QWidget *context);

} // namespace corvint
