#pragma once

#include "ui/pages/performance/PerfPane.h"

#include <vector>

namespace corvint {

class BigFigure;
class Key;
class ScaledChart;
class Stat;
struct Histories;

// The disk: its traffic both ways, how busy and full it is, and the apps using it the most.
class DiskPane : public PerfPane {
    Q_OBJECT

public:
    DiskPane(AppModel &model, QWidget *parent = nullptr);

    void refresh(const PerfFrame &frame) override;

    // niceTop of the larger peak of reads and writes with headroom, at least 1 MiB/s, no cap.
    static double top(const Histories &history);

    BigFigure *figure() const { return m_figure; }
    ScaledChart *chart() const { return m_chart; }
    Key *read() const { return m_read; }
    Key *write() const { return m_write; }
    const std::vector<Stat *> &stats() const { return m_stats; }

private:
    BigFigure *m_figure;
    ScaledChart *m_chart;
    Key *m_read;
    Key *m_write;
    std::vector<Stat *> m_stats;
};

} // namespace corvint
