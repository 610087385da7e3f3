#pragma once

#include "core/ProcessGroup.h"

#include <QPixmap>
#include <QWidget>

#include <optional>
#include <vector>

namespace corvint {

class AppModel;

// One app of the declarative App History page: icon, title and a figure with its bar per column. Painted; a
// right-click opens the process menu for the group.
class HistoryRow : public QWidget {
    Q_OBJECT

public:
    struct Cell {
        QString column;
        QString text;
        int width = 0;
        double fraction = 0;
        // The "since" column: secondary text, no bar, no top inset.
        bool since = false;

        bool operator==(const Cell &) const = default;
    };

    static constexpr int rowHeight = 38;

    HistoryRow(AppModel &model, QWidget *parent = nullptr);

    // A group of another id brings its own icon; the same id keeps the one it has.
    void set(const ProcessGroup &group, std::vector<Cell> cells);

    const ProcessGroup &group() const { return m_group; }
    const std::vector<Cell> &cells() const { return m_cells; }
    bool hover() const { return m_hover; }
    // What a cell's bar shows: nothing below 3 % of its column's largest figure.
    static double barFraction(const Cell &cell);
    QColor textColor(const Cell &cell) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    AppModel &m_model;
    ProcessGroup m_group;
    std::vector<Cell> m_cells;
    std::optional<QPixmap> m_icon;
    QString m_symbol;
    bool m_hover = false;
};

} // namespace corvint
