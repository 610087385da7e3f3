/*
 * Shows a title and a figure, painted by the card itself, above a live chart that is a child
 * widget. set() is the one entry for new data: it keeps the two texts for paintEvent() and passes
 * the series on to the chart view. sizeHint(), resizeEvent() and paintEvent() share the same
 * constants and fonts, so a change to one measure must suit all three.
 */
#include "ui/declarative/processes/MiniChart.h"

#include "ui/kit/DS.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/LiveChart.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/UiFont.h"

#include <QPainter>
#include <QPainterPath>

namespace corvint {

namespace {

constexpr int kPadding = 10;
constexpr int kChartHeight = 30;
constexpr int kChartGap = 6;

QFont titleFont()
{
    return uiFont(11, QFont::DemiBold);
}

QFont valueFont()
{
    return withMonospacedDigits(uiFont(17, QFont::DemiBold));
}

} // namespace

MiniChart::MiniChart(QWidget *parent) : QWidget(parent), m_chart(new LiveChartView(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MiniChart::sizeHint() const
{
    // No padding is added below, as the chart sits on the bottom edge: text heights of 14 and 22
    // give 10 + 38 + 6 + 30 = 84.
    const int text = QFontMetrics(titleFont()).height() + 2 + QFontMetrics(valueFont()).height();
    return {120, kPadding + text + kChartGap + kChartHeight};
}

void MiniChart::set(const QString &title, const QString &value, const std::vector<double> &values, std::int64_t stamp,
                    std::optional<double> top, double floor, double interval)
{
    // Compared before the fields are overwritten; a new series alone doesn't repaint the texts.
    if (title != m_title || value != m_value)
        update();
    m_title = title;
    m_value = value;
    LiveChart chart;
    chart.values = values;
    chart.stamp = stamp;
    chart.color = DynamicColor::accent();
    chart.top = top;
    chart.floor = floor;
    chart.interval = interval;
    chart.capacity = 60;
    chart.lineWidth = 1.4;
    chart.showsDot = true;
    chart.second = std::nullopt;
    chart.secondColor = DynamicColor::secondaryLabel();
    chart.bottomCorners = 0;
    chart.apply(*m_chart);
}

void MiniChart::resizeEvent(QResizeEvent *)
{
    m_chart->setGeometry(0, height() - kChartHeight, width(), kChartHeight);
    // The card's rounded corners clip the chart that reaches its edges.
    QPainterPath card;
    // The mask is in the chart's coordinates: in a card 84 high the shape moves up by 54, leaving
    // its lowest 30 pixels over the chart. The radius must match paintEvent().
    card.addRoundedRect(QRectF(rect()).translated(0, -(height() - kChartHeight)), 10, 10);
    m_chart->setMask(QRegion(card.toFillPolygon().toPolygon()));
}

void MiniChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), 10, 10);
    p.fillPath(shape, DS::canvas().resolve(this));
    const int titleHeight = QFontMetrics(titleFont()).height();
    p.setFont(titleFont());
    p.setPen(DynamicColor::secondaryLabel().resolve(this));
    p.drawText(QRect(kPadding, kPadding, width() - 2 * kPadding, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               m_title);
    p.setFont(valueFont());
    p.setPen(DynamicColor::label().resolve(this));
    p.drawText(QRect(kPadding, kPadding + titleHeight + 2, width() - 2 * kPadding, QFontMetrics(valueFont()).height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_value);
}

} // namespace corvint
