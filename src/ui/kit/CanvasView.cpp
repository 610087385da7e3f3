#include "ui/kit/CanvasView.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace corvint {

CanvasView::CanvasView(QWidget *parent) : QWidget(parent)
{
    connect(&Appearance::shared(), &Appearance::changed, this, &CanvasView::appearanceChanged);
}

void CanvasView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Theme::canvas().resolve(this));
}

void CanvasView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        appearanceChanged();
}

void CanvasView::appearanceChanged()
{
    update();
    if (onAppearance)
        onAppearance();
}

} // namespace corvint
