#pragma once

#include "core/MemoryStats.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace corvint {

// A stacked bar of what the memory holds (apps, wired, compressed, cached) over the free track, with a legend line
// that gives each part's size.
class MemoryBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString detail READ legend)

public:
    explicit MemoryBar(QWidget *parent = nullptr);

    struct Segment {
        QString label;
        std::uint64_t bytes = 0;
        // Of the accent colour.
        double opacity = 1;
        double x = 0;
        double width = 0;

        bool operator==(const Segment &) const = default;
    };
    // The four segments across a bar `width` wide, 2 apart: each as wide as its share less the gap, none narrower
    // than 0; parts that add up past the total stop at the bar's end.
    static std::vector<Segment> segments(const MemoryStats &m, double width);
    // "Apps 6.21 GB".
    static QString legendText(const Segment &segment);
    // Every entry of the legend, as read out.
    QString legend() const;

    void setStats(const MemoryStats &m);
    const MemoryStats &stats() const { return m_stats; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MemoryStats m_stats;
};

} // namespace corvint
