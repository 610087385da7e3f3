#pragma once

#include "ui/declarative/processes/InOut.h"

#include <QAbstractButton>

#include <cstdint>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace corvint {

class FitLabel;
class LiveChartView;
class SymbolView;

// One machine-wide card above the process list: title, the current figure, one detail line and a live chart of the
// recent history along its bottom edge. The whole card is one button.
class VitalCard : public QAbstractButton {
    Q_OBJECT

public:
    // What a card shows, worked out from the machine's figures.
    struct Content {
        QString title;
        QString value;
        // A line of text, or the pair of figures; neither: no detail line.
        std::optional<QString> detail;
        bool detailCritical = false;
        std::optional<InOut::Figures> inOut;
        // The figure and the chart turn red.
        bool alert = false;
        std::vector<double> values;
        std::optional<double> top;
        double floor = 0;

        bool operator==(const Content &) const = default;
    };

    static constexpr qreal radius = 12;
    static constexpr int chartHeight = 38;

    explicit VitalCard(QWidget *parent = nullptr);

    // `stamp` and `interval` drive the chart's step.
    void set(const Content &content, std::int64_t stamp, double interval);
    const Content &content() const { return m_content; }

    bool hover() const { return m_hover; }
    // Where the chevron's fade is heading: 1 while the pointer is over the card, else 0.
    double chevronTarget() const { return m_hover ? 1 : 0; }
    FitLabel &valueLabel() const { return *m_value; }
    FitLabel &detailLabel() const { return *m_detail; }
    InOut &inOut() const { return *m_inOut; }
    LiveChartView &chart() const { return *m_chart; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setHover(bool hover);

    Content m_content;
    bool m_hover = false;
    bool m_applied = false;
    FitLabel *m_title;
    SymbolView *m_chevron;
    QGraphicsOpacityEffect *m_chevronOpacity;
    QVariantAnimation *m_chevronFade;
    FitLabel *m_value;
    FitLabel *m_detail;
    InOut *m_inOut;
    LiveChartView *m_chart;
};

} // namespace corvint
