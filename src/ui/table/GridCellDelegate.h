#pragma once

#include "ui/table/GridCell.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace corvint {

// Draws one GridCell by hand: heat tint, icon or symbol tile, text with suffix and secondary text on one line, a
// meter bar under right-aligned figures and a trailing symbol. It takes the cell from the model (CellRole, or the
// lookup the table sets) and paints no selection: the row draws that, and texts keep their colours on it.
class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        // A GridCell.
        CellRole = Qt::UserRole + 0x4701,
        // True on the row of a section heading.
        SectionRole,
    };

    // What the table tells a cell besides its content.
    struct Flags {
        Qt::AlignmentFlag alignment = Qt::AlignLeft;
        // The controller switches it off: the tables paint no heat.
        bool heatEnabled = true;
        bool isSection = false;
        bool showsMeter = false;
    };

    // Where everything of one cell is drawn, in the cell's own coordinates.
    struct Geometry {
        std::optional<QRectF> icon;
        // The symbol tile drawn when there is no icon.
        std::optional<QRectF> tile;
        // Left edge, top, available width and line height of the text.
        QRectF text;
        // The width the drawn text takes, at most the available width.
        qreal textWidth = 0;
        std::optional<QRectF> track;
        std::optional<QRectF> fill;
        std::optional<QPointF> trailing;
    };

    using CellLookup = std::function<const GridCell *(const QModelIndex &index)>;
    // The opacity a cell is drawn with, 0 to 1: rows that have just come in fade in.
    using OpacityLookup = std::function<qreal(const QModelIndex &index)>;

    explicit GridCellDelegate(QObject *parent = nullptr);

    // Table-wide flags; a cell's alignment comes from the model's Qt::TextAlignmentRole, its section flag from
    // SectionRole.
    void setHeatEnabled(bool on) { m_heatEnabled = on; }
    bool heatEnabled() const { return m_heatEnabled; }
    void setShowsMeter(bool on) { m_showsMeter = on; }
    bool showsMeter() const { return m_showsMeter; }
    // A faster way to the cell than CellRole; it may give null, and then the model is asked.
    void setCellLookup(CellLookup lookup) { m_lookup = std::move(lookup); }
    void setOpacityLookup(OpacityLookup lookup) { m_opacity = std::move(lookup); }
    // Told of every cell as it is painted, with the cell it was painted from: developer checks compare what was
    // drawn with the tree the table was given.
    using PaintObserver = std::function<void(const QModelIndex &index, const GridCell &cell)>;
    void setPaintObserver(PaintObserver observer) { m_paintObserver = std::move(observer); }

    Flags flags(const QModelIndex &index) const;

    // The main text's font of a cell.
    static QFont font(const GridCell &cell, const Flags &flags);
    static Geometry geometry(const GridCell &cell, const Flags &flags, const QSizeF &size);
    // Paints into `painter` with the origin at the cell's top left.
    static void paintCell(QPainter &painter, const GridCell &cell, const Flags &flags, const QSizeF &size,
                          const QPalette &palette, bool dark, bool rowSelected);

    // The cell's text, suffix, secondary text and accessible note, absent and empty ones left out, joined with one
    // space; empty when the cell is no accessible element (it has no text).
    static QString accessibleText(const GridCell &cell);
    // A tooltip text that shows literally, whatever markup it seems to hold.
    static QString plainToolTip(const QString &text);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    bool m_heatEnabled = true;
    bool m_showsMeter = false;
    CellLookup m_lookup;
    OpacityLookup m_opacity;
    PaintObserver m_paintObserver;
};

} // namespace corvint
