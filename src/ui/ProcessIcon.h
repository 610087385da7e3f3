#pragma once

#include <QPixmap>
#include <QWidget>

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
