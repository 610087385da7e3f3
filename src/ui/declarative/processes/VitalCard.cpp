/*
 * Builds a clickable card out of labels, a chevron that fades in under the pointer and a chart
 * along the bottom. set() is the way in for data: it touches the labels when the content differs
 * from the last one and passes the chart its values every time. Enter and leave events go through
 * setHover(), which runs the fade, while painting and hit testing share one corner radius.
 */
#include "ui/declarative/processes/VitalCard.h"

#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/LiveChart.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvint {

VitalCard::VitalCard(QWidget *parent) : QAbstractButton(parent)
{
    setToolTip(QStringLiteral("Open Performance"));
    setCursor(Qt::PointingHandCursor);
    // The width hint is ignored, so the layout around the card decides its width and a longer
    // figure doesn't widen it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto *content = new QVBoxLayout;
    content->setContentsMargins(14, 12, 14, 0);
    content->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    m_title = new FitLabel(QString(), uiFont(12, QFont::DemiBold), DynamicColor::secondaryLabel(), this);
    m_chevron = new SymbolView(QStringLiteral("chevron.right"), 9.5, QFont::Bold, DynamicColor::tertiaryLabel(), this);
    m_chevronOpacity = new QGraphicsOpacityEffect(m_chevron);
    // Fading by opacity keeps the chevron's place in the header, so the title doesn't shift on
    // hover.
    m_chevronOpacity->setOpacity(0);
    m_chevron->setGraphicsEffect(m_chevronOpacity);
    m_chevronFade = new QVariantAnimation(this);
    m_chevronFade->setDuration(150);
    m_chevronFade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_chevronFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_chevronOpacity->setOpacity(value.toDouble()); });
    header->addWidget(m_title, 1);
    header->addWidget(m_chevron, 0, Qt::AlignVCenter);
    content->addLayout(header);

    content->addSpacing(2);
    m_value = new FitLabel(QString(), DS::vital(), DynamicColor::label(), this);
    m_value->setMinimumScale(0.7);
    content->addWidget(m_value);
    m_detail = new FitLabel(QString(), withMonospacedDigits(uiFont(11)), DynamicColor::secondaryLabel(), this);
    m_detail->setMinimumScale(0.85);
    content->addWidget(m_detail);
    m_inOut = new InOut(this);
    m_inOut->hide();
    content->addWidget(m_inOut);
    outer->addLayout(content);

    m_chart = new LiveChartView(this);
    m_chart->setFixedHeight(chartHeight);
    // The chart goes into the outer layout, which has no margins, so it reaches the card's side
    // and bottom edges while the texts stay inset.
    outer->addWidget(m_chart);
}

void VitalCard::set(const Content &content, std::int64_t stamp, double interval)
{
    // The flag matters for the first call: a default Content equals the initial m_content, and
    // without it the colours and the visibility of the lines would not be set.
    const bool changed = !m_applied || !(content == m_content);
    m_content = content;
    if (changed) {
        m_title->setText(content.title);
        m_value->setText(content.value);
        m_value->setColor(content.alert ? DS::critical() : DynamicColor::label());
        m_detail->setVisible(content.detail.has_value());
        m_detail->setText(content.detail.value_or(QString()));
        m_detail->setColor(content.detailCritical ? DS::critical() : DynamicColor::secondaryLabel());
        m_inOut->setVisible(content.inOut.has_value());
        if (content.inOut)
            m_inOut->setFigures(*content.inOut);
    }
    // Applied even for equal content, because stamp and interval come separately and can change
    // alone.
    LiveChart chart;
    chart.values = content.values;
    chart.stamp = stamp;
    chart.color = content.alert ? DS::critical() : DynamicColor::accent();
    chart.top = content.top;
    chart.floor = content.floor;
    chart.interval = interval;
    chart.capacity = 60;
    chart.lineWidth = 1.6;
    chart.showsDot = true;
    chart.bottomCorners = radius;
    chart.apply(*m_chart);
    m_applied = true;
}

// Paints just the background; the labels and the chart are child widgets and draw themselves on
// top.
void VitalCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCardFill(p, QRectF(rect()), radius, this);
}

void VitalCard::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void VitalCard::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHover(false);
}

// Leaves the cut-off corners out of the click area. With a radius of 12, the point (0, 0) is about
// 17 from the corner's centre at (12, 12) and misses, while (4, 4) is about 11.3 away and counts.
bool VitalCard::hitButton(const QPoint &pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    return shape.contains(pos);
}

void VitalCard::setHover(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    m_chevronFade->stop();
    // Starts from the opacity reached so far, so leaving in mid-fade at 0.4 runs from 0.4 to 0
    // without a jump. m_hover must be set by now, as chevronTarget() reads it.
    m_chevronFade->setStartValue(m_chevronOpacity->opacity());
    m_chevronFade->setEndValue(chevronTarget());
    m_chevronFade->start();
}

} // namespace corvint
