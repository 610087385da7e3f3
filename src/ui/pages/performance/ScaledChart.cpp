/*
 * Wraps a live chart with a scale label over its top and a caption below it. Each set() hands the
 * series to the chart and keeps the latest values, the scale top and the formatters. From these
 * description() can later put the chart into words without holding the series. The plot's height
 * is fixed at construction; only the width follows the layout.
 */
#include "ui/pages/performance/ScaledChart.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/LiveChart.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/UiFont.h"

namespace corvint {

namespace {

// The caption stands this far below the plot's bottom edge, under the chart.
constexpr int kCaptionDrop = 14;

QFont smallFont()
{
    return withMonospacedDigits(uiFont(10));
}

} // namespace

ScaledChart::ScaledChart(int height, QWidget *parent)
    : QWidget(parent),
      m_plotHeight(height),
      m_chart(new LiveChartView(this)),
      m_topLabel(new FitLabel(QString(), smallFont(), DynamicColor::tertiaryLabel(), this)),
      m_caption(new FitLabel(caption(UpdateSpeed::normal), uiFont(10), DynamicColor::tertiaryLabel(), this))
{
    Accessibility::setRole(this, QAccessible::Chart);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_topLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_topLabel->raise();
    // The chart lies on its pane's card and draws the card and the hairlines under its line itself.
    m_chart->setBackdrop(LiveChartView::Backdrop{DS::card(), DS::hairline()});
}

QString ScaledChart::caption(UpdateSpeed speed)
{
    // The chart holds 60 samples, so 30 seconds means one each half second and 4 minutes one every
    // 4 seconds.
    switch (speed) {
    case UpdateSpeed::high:
        return QStringLiteral("30 seconds");
    case UpdateSpeed::low:
        return QStringLiteral("4 minutes");
    case UpdateSpeed::normal:
    case UpdateSpeed::paused:
        break;
    }
    return QStringLiteral("60 seconds");
}

void ScaledChart::set(const Data &data)
{
    LiveChart chart;
    chart.values = data.values;
    chart.stamp = data.stamp;
    chart.color = DynamicColor::accent();
    chart.top = data.top;
    chart.floor = 0;
    chart.interval = data.interval;
    chart.capacity = 60;
    chart.lineWidth = 1.6;
    chart.showsDot = true;
    chart.second = data.second;
    // A function rather than a fixed colour, so the fainter accent is worked out anew for the
    // theme it is drawn in.
    chart.secondColor = DynamicColor([](bool dark, const QPalette &palette) {
        QColor c = DynamicColor::accent().resolve(dark, palette);
        c.setAlphaF(0.55f);
        return c;
    });
    chart.bottomCorners = 0;
    chart.apply(*m_chart);
    m_topLabel->setText(data.label ? data.label(data.top) : QString());
    m_label = data.label;
    // Falls back to the scale's formatter, so whenever m_label is set this one can be called too.
    m_valueLabel = data.valueLabel ? data.valueLabel : data.label;
    // An empty series leaves no latest value, and description() then omits the "now" part.
    m_last = data.values.empty() ? std::nullopt : std::optional(data.values.back());
    m_secondLast = data.second && !data.second->empty() ? std::optional(data.second->back()) : std::nullopt;
    m_top = data.top;
    m_caption->setText(caption(data.speed));
}

QString ScaledChart::topLabel() const
{
    return m_topLabel->text();
}

QString ScaledChart::captionText() const
{
    return m_caption->text();
}

QString ScaledChart::description() const
{
    // With percent labels, latest values 0.12 and 0.03 and a top of 1, this could read "Last 60
    // seconds, now 12% and 3%, scale to 100%". Without a label only the time span is given.
    QString text = QStringLiteral("Last ") + m_caption->text();
    if (!m_label)
        return text;
    if (m_last) {
        text += QStringLiteral(", now ") + m_valueLabel(*m_last);
        if (m_secondLast)
            text += QStringLiteral(" and ") + m_valueLabel(*m_secondLast);
    }
    return text + QStringLiteral(", scale to ") + m_label(m_top);
}

QSize ScaledChart::sizeHint() const
{
    // The vertical policy is fixed, so this height is what the layout gives: the plot plus the
    // strip for the caption.
    return {200, m_plotHeight + kCaptionDrop};
}

QSize ScaledChart::minimumSizeHint() const
{
    return {60, m_plotHeight + kCaptionDrop};
}

void ScaledChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_chart->setGeometry(0, 0, width(), m_plotHeight);
    const int labelHeight = m_topLabel->sizeHint().height();
    m_topLabel->setGeometry(0, 3, width(), labelHeight);
    const int captionHeight = m_caption->sizeHint().height();
    // Aligns the caption's bottom with the widget's: a plot of 120 and a caption 12 high put it at
    // 122, ending at 134.
    m_caption->setGeometry(0, m_plotHeight + kCaptionDrop - captionHeight, width(), captionHeight);
}

} // namespace corvint
