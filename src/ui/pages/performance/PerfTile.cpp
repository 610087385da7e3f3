/*
 * Lays out a title and figure beside a small chart and makes the whole area behave as one button.
 * The owner pushes new content through set() on each refresh, and the tile keeps only the
 * resource, the selected flag and its own hover flag. Those two flags decide both what
 * paintEvent() draws and what ground the chart paints, so a change to either must be followed by
 * updateChartGround() and update(). Clicks and arrow keys leave as signals; the tile never selects
 * itself.
 */
#include "ui/pages/performance/PerfTile.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/LiveChart.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/UiFont.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvint {

namespace {

constexpr qreal kRadius = 10;

} // namespace

PerfTile::PerfTile(QWidget *parent)
    : QAbstractButton(parent),
      m_title(new FitLabel(QString(), uiFont(13, QFont::DemiBold), DynamicColor::label(), this)),
      m_value(new QLabel(this)),
      m_chart(new LiveChartView(this))
{
    Accessibility::setRole(this, QAccessible::Button);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    m_title->setMinimumScale(1);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setWordWrap(true);
    m_value->setFont(withMonospacedDigits(uiFont(11.5)));
    // Leaves room for two wrapped lines and cuts off the rest. It is measured from the label's
    // font, so setFont() has to come first.
    m_value->setMaximumHeight(QFontMetrics(m_value->font()).lineSpacing() * 2);
    m_value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    recolorValue();
    m_chart->setFixedSize(76, 36);
    // Lets clicks on the chart fall through to the button beneath it.
    m_chart->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateChartGround();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);
    row->addWidget(m_chart, 0, Qt::AlignVCenter);
}

void PerfTile::set(const Content &content, std::int64_t stamp, double interval, bool selected)
{
    m_resource = content.resource;
    m_title->setText(content.title);
    // Set only on a change, as set() runs on every refresh and a new name may be announced to
    // assistive technology.
    if (accessibleName() != content.title)
        setAccessibleName(content.title);
    if (m_value->text() != content.value)
        m_value->setText(content.value);
    // The chart paints its own ground, so a selection change has to reach it as well as the tile's
    // own painting.
    if (selected != m_selected) {
        m_selected = selected;
        updateChartGround();
        update();
    }
    LiveChart chart;
    chart.values = content.values;
    chart.stamp = stamp;
    chart.color = DynamicColor::accent();
    chart.top = content.top;
    chart.floor = content.floor;
    chart.interval = interval;
    chart.capacity = 60;
    chart.lineWidth = 1.3;
    chart.showsDot = false;
    chart.bottomCorners = 0;
    chart.apply(*m_chart);
}

QString PerfTile::title() const
{
    return m_title->text();
}

QString PerfTile::value() const
{
    return m_value->text();
}

QSize PerfTile::sizeHint() const
{
    // 238 is the tile column's width of 262 less its margins of 12 on either side; the height
    // comes from the layout.
    return {238, QAbstractButton::sizeHint().height()};
}

void PerfTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(r, kRadius, kRadius);
        painter.fillPath(shape, DS::card().resolve(this));
        QColor edge = DynamicColor::accent().resolve(this);
        edge.setAlphaF(0.55f);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so the outline moves in by half a pixel to stay
        // within the tile. The radius shrinks from 10 to 9.5 to keep it parallel to the fill's
        // edge.
        painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    } else if (m_hover) {
        // Selection is tested first, so a selected tile looks the same under the pointer.
        QPainterPath shape;
        shape.addRoundedRect(r, kRadius, kRadius);
        painter.fillPath(shape, DS::hover().resolve(this));
    }
    FocusRing::paint(painter, *this, r, kRadius);
}

void PerfTile::keyPressEvent(QKeyEvent *event)
{
    // Handled arrows return before the base class, which has its own arrow key navigation between
    // buttons. Other keys go on to it, among them Space, which presses the button.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        emit stepped(-1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        emit stepped(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Emits clicked(), so the keyboard selects by the same path as the mouse.
        click();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void PerfTile::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hover = true;
    updateChartGround();
    update();
}

void PerfTile::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    updateChartGround();
    update();
}

void PerfTile::changeEvent(QEvent *event)
{
    // The label's palette holds a colour already resolved for the old theme, so it must be
    // resolved again. Setting it changes the child's palette, not this tile's, and so does not
    // lead back here.
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolorValue();
}

void PerfTile::updateChartGround()
{
    // The chart lies inside the tile's flat middle, on the page's canvas or the selected tile's card, which it then
    // draws itself so that its frames repaint it alone; over the translucent hover it stays clear.
    if (m_selected)
        m_chart->setBackdrop(LiveChartView::Backdrop{DS::card(), std::nullopt});
    else if (m_hover)
        m_chart->setBackdrop(std::nullopt);
    else
        m_chart->setBackdrop(LiveChartView::Backdrop{DS::canvas(), std::nullopt});
}

void PerfTile::recolorValue()
{
    QPalette p = m_value->palette();
    p.setColor(QPalette::WindowText, DynamicColor::secondaryLabel().resolve(this));
    m_value->setPalette(p);
}

} // namespace corvint
