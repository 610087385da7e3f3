#pragma once

#include "ui/pages/performance/PerfResource.h"

#include <QAbstractButton>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;

namespace corvint {

class FitLabel;
class LiveChartView;

// One resource in the Performance page's tile column: its name, its current figure and a small live chart. The
// whole tile is a button that selects the resource; it is named by its resource and described by its figure, so
// a focused tile is not renamed each second. Tab reaches it, the arrow keys ask for the next or previous tile.
class PerfTile : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString detail READ value)

public:
    struct Content {
        PerfResource resource;
        QString title;
        QString value;
        std::vector<double> values;
        // None: the chart scales to its values, not below floor.
        std::optional<double> top;
        double floor = 0;
    };

    explicit PerfTile(QWidget *parent = nullptr);

    void set(const Content &content, std::int64_t stamp, double interval, bool selected);

    const PerfResource &resource() const { return m_resource; }
    QString title() const;
    QString value() const;
    bool selected() const { return m_selected; }
    bool hover() const { return m_hover; }
    LiveChartView *chart() const { return m_chart; }

    QSize sizeHint() const override;

signals:
    // An arrow key: -1 for the tile above, 1 for the one below.
    void stepped(int direction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateChartGround();
    void recolorValue();

    PerfResource m_resource;
    bool m_selected = false;
    bool m_hover = false;
    FitLabel *m_title;
    QLabel *m_value;
    LiveChartView *m_chart;
};

} // namespace corvint
