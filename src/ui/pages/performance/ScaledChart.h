#pragma once

#include "model/UpdateSpeed.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvint {

class FitLabel;
class LiveChartView;

// A pane's chart: the live line of the last 60 samples over three hairlines, the scale maximum written in the top
// corner and, under it, how much time the samples span.
class ScaledChart : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString detail READ description)

public:
    ScaledChart(int height, QWidget *parent = nullptr);

    struct Data {
        std::vector<double> values;
        // Drawn dashed; none for a single-series chart.
        std::optional<std::vector<double>> second;
        std::int64_t stamp = 0;
        double top = 1;
        double interval = 1;
        std::function<QString(double)> label;
        // How a value reads out; none: as the label.
        std::function<QString(double)> valueLabel;
        UpdateSpeed speed = UpdateSpeed::normal;
    };
    void set(const Data &data);

    // What 60 samples span at that speed; paused charts scroll by the second.
    static QString caption(UpdateSpeed speed);

    QString topLabel() const;
    QString captionText() const;
    // What the chart shows now, in words: the time it spans, the latest values and the scale's top.
    QString description() const;
    LiveChartView *chart() const { return m_chart; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_plotHeight;
    std::function<QString(double)> m_label;
    std::function<QString(double)> m_valueLabel;
    std::optional<double> m_last;
    std::optional<double> m_secondLast;
    double m_top = 1;
    LiveChartView *m_chart;
    FitLabel *m_topLabel;
    FitLabel *m_caption;
};

} // namespace corvint
