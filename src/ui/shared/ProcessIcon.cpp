/*
 * Chooses, paints and hosts the icon that stands for a process. forGroup looks up a picture for a
 * group and gives none when it finds nothing; the painting function then draws the symbol on a
 * rounded tile instead. The widget keeps picture, symbol and size, and its paint event hands them
 * to that same free function, which other painters can call too.
 */
#include "ui/shared/ProcessIcon.h"

#include "core/DisplayNames.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"

#include <QPainter>

namespace corvint {

namespace {

// Turns a null pixmap into no value, so that callers have one test for a missing icon.
std::optional<QPixmap> present(const QPixmap &image)
{
    return image.isNull() ? std::nullopt : std::optional(image);
}

} // namespace

std::optional<QPixmap> ProcessIcon::forGroup(const ProcessGroup &group)
{
    // On Linux an app's bundle path is its install folder, whose own icon is a folder: the app's icon comes from its
    // desktop entry.
    if (group.app && group.app->bundlePath)
        return Icons::forApp(*group.app);
    const std::optional<QString> &path = group.leader.path;
    // The enclosing bundle decides once it is found: if its picture is null the result is none,
    // and the outermost app is not tried.
    if (const auto bundle = DisplayNames::enclosingBundle(path.value_or(QString())))
        return present(Icons::large(*bundle));
    if (const auto outermost = DisplayNames::outermostApp(path))
        return present(Icons::large(*outermost));
    return std::nullopt;
}

ProcessIcon::Tile ProcessIcon::tile(qreal size)
{
    // Both measures scale with the side: a size of 50 gives a corner radius of 12 and a symbol of
    // 25.
    return {0.24 * size, 0.5 * size};
}

void paintProcessIcon(QPainter &painter, const QRectF &rect, const QPixmap &image, const QString &symbol,
                      const QWidget *context)
{
    // Pen, brush and render hints change below; saving here and restoring at the end leaves the
    // caller's painter as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull()) {
        painter.drawPixmap(rect, image, QRectF(image.rect()));
    } else {
        const auto tile = ProcessIcon::tile(rect.width());
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::track().resolve(context));
        painter.drawRoundedRect(rect, tile.cornerRadius, tile.cornerRadius);
        const QPixmap glyph =
            Icons::symbol(symbol, tile.symbolSize, QFont::Medium, DynamicColor::secondaryLabel().resolve(context));
        if (!glyph.isNull()) {
            // A glyph made for a dense screen has more pixels than logical units: 48 pixels at
            // ratio 2 are centred as 24, while the source rectangle stays in pixels.
            const QSizeF logical = glyph.deviceIndependentSize();
            painter.drawPixmap(QRectF(rect.center() - QPointF(logical.width() / 2, logical.height() / 2), logical),
                               glyph, QRectF(glyph.rect()));
        }
    }
    painter.restore();
}

ProcessIcon::ProcessIcon(const QPixmap &image, const QString &symbol, qreal size, QWidget *parent)
    : QWidget(parent), m_image(image), m_symbol(symbol), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProcessIcon::setImage(const QPixmap &image)
{
    // Copies of one pixmap share a cache key, so setting the same picture again costs no repaint.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    update();
}

void ProcessIcon::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void ProcessIcon::setIconSize(qreal size)
{
    m_size = size;
    // The size policy is fixed, so the layout must ask for the size hint again; a repaint alone
    // would keep the old space.
    updateGeometry();
    update();
}

QSize ProcessIcon::sizeHint() const
{
    // Rounded up so that a fractional size is not cut: 20.5 asks for 21, and the paint event
    // centres the square in it.
    return {qCeil(m_size), qCeil(m_size)};
}

void ProcessIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paintProcessIcon(painter, square, m_image, m_symbol, this);
}

} // namespace corvint
