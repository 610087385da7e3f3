#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

class LiveChartView;

// A small chart card of the inspector: title, current figure and a live line chart reaching the card's edges.
class MiniChart : public QWidget {
    Q_OBJECT

public:
    explicit MiniChart(QWidget *parent = nullptr);

    void set(const QString &title, const QString &value, const std::vector<double> &values, std::int64_t stamp,
             std::optional<double> top, double floor, double interval);

    const QString &title() const { return m_title; }
    const QString &value() const { return m_value; }
    LiveChartView &chart() const { return *m_chart; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_title;
    QString m_value;
    LiveChartView *m_chart;
};

} // namespace corvint
