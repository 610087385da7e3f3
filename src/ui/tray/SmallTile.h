#pragma once

#include "ui/tray/Tile.h"

namespace corvint {

class FitLabel;
class LiveChartView;

// A half-width tile: its title and figure on one line, a small chart, and a line of detail.
class SmallTile : public Tile {
    Q_OBJECT
public:
    explicit SmallTile(const QString &title, QWidget *parent = nullptr);

    // An alert shows the figure in the critical colour.
    void set(const QString &value, const QString &detail, bool alert);

    FitLabel *titleLabel() const { return m_title; }
    FitLabel *valueLabel() const { return m_value; }
    FitLabel *detailLabel() const { return m_detail; }
    LiveChartView *chart() const { return m_chart; }

private:
    FitLabel *m_title;
    FitLabel *m_value;
    FitLabel *m_detail;
    LiveChartView *m_chart;
};

} // namespace corvint
