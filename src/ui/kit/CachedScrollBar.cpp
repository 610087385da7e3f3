#include "ui/kit/CachedScrollBar.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QtMath>

namespace corvint {

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{}

void CachedScrollBar::paintEvent(QPaintEvent *event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    // Which part is hovered or pressed is the scroll bar's own; a transient style animates its own look.
    if (underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton ||
        style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this)) {
        m_picture = QPixmap();
        QScrollBar::paintEvent(event);
        return;
    }
    option.activeSubControls = QStyle::SC_None;
    const qreal dpr = devicePixelRatioF();
    const Key key{size(),
                  dpr,
                  static_cast<int>(option.state),
                  static_cast<int>(option.direction),
                  option.palette.cacheKey(),
                  option.minimum,
                  option.maximum,
                  option.sliderPosition,
                  option.sliderValue,
                  option.pageStep,
                  option.singleStep,
                  option.upsideDown,
                  style()};
    if (m_picture.isNull() || !(key == m_key)) {
        m_key = key;
        m_picture = QPixmap(qCeil(width() * dpr), qCeil(height() * dpr));
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::transparent);
        QPainter painter(&m_picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        ++m_drawings;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

} // namespace corvint
