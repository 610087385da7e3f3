#pragma once

#include "core/GPUStats.h"
#include "ui/pages/performance/PerfPane.h"

#include <vector>

namespace corvint {

class BigFigure;
class ScaledChart;
class Stat;

// The graphics processor: how busy it is, its memory and the apps using it the most.
class GpuPane : public PerfPane {
    Q_OBJECT

public:
    GpuPane(AppModel &model, QWidget *parent = nullptr);

    void refresh(const PerfFrame &frame) override;

    // The name, and ", <n> cores" when the count is known.
    static QString subtitle(const GPUStats &gpu);

    BigFigure *figure() const { return m_figure; }
    ScaledChart *chart() const { return m_chart; }
    const std::vector<Stat *> &stats() const { return m_stats; }

private:
    BigFigure *m_figure;
    ScaledChart *m_chart;
    std::vector<Stat *> m_stats;
};

} // namespace corvint
