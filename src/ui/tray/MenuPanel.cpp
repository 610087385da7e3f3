/*
 * A frameless popup that wraps one content widget, takes its size and places itself by the tray
 * icon. Whether a compositor runs is asked once, in the constructor: with one the corners are
 * painted clear, without one a mask cuts them off. showBelow() lays out, measures, places and
 * shows, in that order. Closing by key, by code or by a click outside ends in hideEvent(), which
 * reports it once per showing.
 */
#include "ui/tray/MenuPanel.h"

#include "platform/Compositor.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace corvint {

MenuPanel::MenuPanel(QWidget *root, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_host(root),
      m_translucent(Compositor::isRunning())
{
    Accessibility::setRole(this, QAccessible::Window);
    Accessibility::listPopup(this);
    setAccessibleName(QStringLiteral("Corvint"));
    setAttribute(Qt::WA_QuitOnClose, false);
    // MenuBarController holds the panel in a unique_ptr, so Qt must not delete it on close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_host);
    // The content's natural size, with its fixed width, whatever its labels would like.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    resize(340, 400);
}

void MenuPanel::showBelow(const QRect &icon)
{
    // Pending layout changes are applied first, or sizeHint() could give an old size and the panel
    // would be placed for it.
    layout()->activate();
    const QSize size = sizeHint();
    resize(size);

    std::vector<Screen> screens;
    int primary = 0;
    const QList<QScreen *> all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        screens.push_back({all[i]->geometry(), all[i]->availableGeometry()});
        if (all[i] == QGuiApplication::primaryScreen())
            primary = i;
    }
    move(placement(icon, size, screens, primary));
    show();
    raise();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

QPoint MenuPanel::placement(const QRect &icon, const QSize &size, const std::vector<Screen> &screens, int primary)
{
    const QPoint centre = icon.center();
    Screen screen{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)};
    if (!screens.empty()) {
        const auto holding =
            std::find_if(screens.begin(), screens.end(), [&](const Screen &s) { return s.geometry.contains(centre); });
        if (holding != screens.end())
            screen = *holding;
        else
            screen = screens[static_cast<std::size_t>(std::clamp<int>(primary, 0, int(screens.size()) - 1))];
    }
    const QRect &visible = screen.available;
    // QRect::right() and bottom() are one pixel short of the edge, so the edges are added up here.
    const int right = visible.x() + visible.width();
    const int bottom = visible.y() + visible.height();

    int x = icon.x() + icon.width() / 2 - size.width() / 2;
    x = std::max(x, visible.x() + 8);
    // For an icon at x 1890, 24 wide, on a screen 1920 wide, a 340-wide panel would start at 1732
    // and is pulled back to 1572. This limit comes last, so it wins over the left one when the
    // panel is too wide.
    x = std::min(x, right - size.width() - 8);

    const bool upperHalf = centre.y() < screen.geometry.y() + screen.geometry.height() / 2;
    int y = upperHalf ? icon.y() + icon.height() + 5 : icon.y() - 5 - size.height();
    // Kept off a top bar, not a margin below it: under the bar the panel still sits 5 px below its icon.
    y = std::max(y, visible.y());
    y = std::min(y, bottom - size.height() - 8);
    return {x, y};
}

QBitmap MenuPanel::roundedMask(const QSize &size, int radius)
{
    QBitmap mask(size);
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    // A QBitmap has one bit per pixel, color0 cutting it away and color1 keeping it, so there are
    // no shades for smoothing to use.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return mask;
}

void MenuPanel::showEvent(QShowEvent *event)
{
    m_shown = true;
    QWidget::showEvent(event);
}

void MenuPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // close() is not virtual, and a popup also hides itself on a click outside: every way out passes here.
    if (!m_shown)
        return;
    // Cleared before the callback, so a hide that onClose() causes does not report again.
    m_shown = false;
    if (onClose)
        onClose();
}

void MenuPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // The panel itself has the keys as it opens: the arrows go to its content, into the rows.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        QCoreApplication::sendEvent(m_host, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Window);
    if (m_translucent) {
        // The plate's clear corners replace what the window held there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        fill.setAlphaF(0.96f);
    }
    m_plate.paint(painter, *this, {fill, DS::hairline().resolve(this), 1, kRadius, 0.5});
}

void MenuPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A mask fits one size only, so each resize needs a new one, with the same radius the plate is
    // painted with.
    if (!m_translucent)
        setMask(roundedMask(size(), kRadius));
}

} // namespace corvint
