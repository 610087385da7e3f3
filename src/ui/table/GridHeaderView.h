#pragma once

#include <QHeaderView>

#include <optional>
#include <vector>

namespace corvint {

// The outline table's header: every section drawn by hand on the card colour with a bottom line, an optional
// summary figure above the title (only in a header taller than 40), and our own sort chevron. The area right of the
// last visible section shows background and line only.
//
// Tab reaches it from the rows: Left and Right (Home, End) move a focus mark along the shown sections, Space or
// Return sorts by the marked one as a click would, and the Menu key or Shift+F10 asks for the context menu there.
class GridHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // What one section shows.
    struct Cell {
        QString label;
        std::optional<QString> summary;
        std::optional<double> intensity;
        Qt::AlignmentFlag align = Qt::AlignRight;
        // Set only on the sort column: true ascending.
        std::optional<bool> sortAscending;
        // Written by drawing: the width the title took; the chevron stands beside it.
        qreal labelWidth = 0;
    };

    explicit GridHeaderView(QWidget *parent = nullptr);

    // A section without a cell of its own shows the default cell, labelled with the model's header text.
    Cell cell(int logicalIndex) const;
    void setCell(int logicalIndex, Cell cell);
    void setSummary(int logicalIndex, std::optional<QString> summary, std::optional<double> intensity);
    void setSortAscending(int logicalIndex, std::optional<bool> ascending);

    static QFont summaryFont();

    // The largest right edge of the visible sections, in viewport coordinates; none without a visible section.
    std::optional<int> visibleEdge() const;

    // The section the keyboard acts on: the one last marked while it is shown, else the sort section when shown,
    // else the first shown; -1 without a shown section.
    int focusSection() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Marks a section for the keyboard, shows it and tells a screen reader.
    void setFocusSection(int logicalIndex);
    // The shown section `steps` away from the marked one in the order on screen, stopping at the ends.
    int shownSectionFrom(int logicalIndex, int steps) const;
    // As a click on the section: its first order, or the other order when it sorts already.
    void sortBy(int logicalIndex);
    void announceFocus() const;

    int m_focusSection = -1;
    std::vector<std::optional<Cell>> m_cells;
    // Written by drawing.
    mutable std::vector<qreal> m_labelWidths;
};

} // namespace corvint
