/*
 * Paints memory use as a stacked bar with a legend line beneath it. segments() turns the stats
 * into labelled parts with positions, and painting, measuring and the spoken legend all start from
 * it, so they agree on order and wording. setStats() stores new figures and asks for a repaint;
 * the geometry is worked out afresh each time and not kept. When the legend is too wide, its font
 * shrinks first and its entries are cut after that.
 */
#include "ui/pages/performance/MemoryBar.h"

#include "core/Format.h"
#include "platform/PlatformWords.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

constexpr qreal kBarHeight = 12;
constexpr qreal kGap = 2;
constexpr qreal kBarToLegend = 8;
constexpr qreal kEntrySpacing = 12;
constexpr qreal kSwatch = 8;
constexpr qreal kSwatchToText = 4;
constexpr qreal kLeastScale = 0.8;

QFont legendFont()
{
    return withMonospacedDigits(uiFont(11));
}

QFont scaledFont(qreal scale)
{
    QFont f = legendFont();
    f.setPointSizeF(f.pointSizeF() * scale);
    return f;
}

// Width of the whole legend on one line, with the spacing counted between entries but not before
// the first.
qreal legendWidth(const std::vector<MemoryBar::Segment> &segments, const QFont &font)
{
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (std::size_t i = 0; i < segments.size(); ++i)
        width += (i ? kEntrySpacing : 0) + kSwatch + kSwatchToText +
                 metrics.horizontalAdvance(MemoryBar::legendText(segments[i]));
    return width;
}

} // namespace

MemoryBar::MemoryBar(QWidget *parent) : QWidget(parent)
{
    Accessibility::setRole(this, QAccessible::Chart);
    setAccessibleName(QStringLiteral("Memory make-up"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::vector<MemoryBar::Segment> MemoryBar::segments(const MemoryStats &m, double width)
{
    // With a total of 0, as there may be before real stats arrive, dividing by 1 avoids a division
    // by zero.
    const double total = m.total == 0 ? 1.0 : static_cast<double>(m.total);
    const double w = std::max(width, 0.0);
    std::vector<Segment> out{
        {QStringLiteral("Apps"), m.app, 1.0, 0, 0},
        {PlatformWords::apply(QStringLiteral("Wired")), m.wired, 0.7, 0, 0},
        {PlatformWords::apply(QStringLiteral("Compressed")), m.compressed, 0.45, 0, 0},
        {QStringLiteral("Cached"), m.cached, 0.22, 0, 0},
    };
    double x = 0;
    for (Segment &s : out) {
        // For a bar 400 wide and a total of 16 GB, 8 GB of apps gets 200 - 2 = 198 at x 0, and 4
        // GB wired gets 98 at x 200. A part of 0 bytes has no width but still moves the next one
        // along by the gap.
        const double share = std::max(w * static_cast<double>(s.bytes) / total - kGap, 0.0);
        s.x = std::min(x, w);
        // Both edges are held inside the bar. In a bar 100 wide, a share of 30 starting at 90 is
        // cut to 10, and the part after it lands at 100 with width 0.
        s.width = std::max(std::min(x + share, w) - s.x, 0.0);
        x += share + kGap;
    }
    return out;
}

QString MemoryBar::legend() const
{
    QStringList entries;
    for (const Segment &segment : segments(m_stats, width()))
        entries << legendText(segment);
    return entries.join(QStringLiteral(", "));
}

QString MemoryBar::legendText(const Segment &segment)
{
    return segment.label + u' ' + Format::bytes(segment.bytes);
}

void MemoryBar::setStats(const MemoryStats &m)
{
    if (m == m_stats)
        return;
    m_stats = m;
    update();
}

QSize MemoryBar::sizeHint() const
{
    // Only labels and byte counts matter for the legend's width, so a bar width of 0 will do here.
    const auto parts = segments(m_stats, 0);
    return {static_cast<int>(std::ceil(legendWidth(parts, legendFont()))),
            static_cast<int>(std::ceil(kBarHeight + kBarToLegend + QFontMetricsF(legendFont()).height()))};
}

QSize MemoryBar::minimumSizeHint() const
{
    // Narrower than the legend on purpose: paintEvent() shrinks and elides the text, so a long
    // legend doesn't force the window wide.
    return {100, sizeHint().height()};
}

void MemoryBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const auto parts = segments(m_stats, w);
    const QColor accent = DynamicColor::accent().resolve(this);
    const auto tinted = [&](double opacity) {
        QColor c = accent;
        c.setAlphaF(static_cast<float>(opacity));
        return c;
    };

    // The clip rounds the outer corners only; the parts themselves are plain rectangles with
    // square inner edges.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, kBarHeight), 4, 4);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(QRectF(0, 0, w, kBarHeight), DS::track().resolve(this));
    for (const Segment &s : parts) {
        if (s.width > 0)
            painter.fillRect(QRectF(s.x, 0, s.width, kBarHeight), tinted(s.opacity));
    }
    // Drops the clip, which would otherwise hide the legend below the bar.
    painter.restore();

    // The legend shrinks to four fifths before the entries that still don't fit are cut.
    const qreal natural = legendWidth(parts, legendFont());
    // A legend of 300 in a width of 270 gets a scale of 0.9; in a width of 200 it stops at 0.8.
    // Only the font is scaled, not swatches and spacing, so even the first case can end slightly
    // too wide and rely on the eliding below.
    const qreal scale = natural > w ? std::max(kLeastScale, w / natural) : 1.0;
    const QFont font = scaledFont(scale);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const qreal top = kBarHeight + kBarToLegend;
    const qreal mid = top + metrics.height() / 2;
    const QColor text = DynamicColor::secondaryLabel().resolve(this);
    qreal x = 0;
    for (const Segment &s : parts) {
        if (x >= w)
            break;
        painter.setPen(Qt::NoPen);
        painter.setBrush(tinted(s.opacity));
        painter.drawRoundedRect(QRectF(x, mid - kSwatch / 2, kSwatch, kSwatch), 2, 2);
        x += kSwatch + kSwatchToText;
        // The swatch may already have carried x past the right edge, so the room left is kept from
        // going negative.
        const QString label = metrics.elidedText(legendText(s), Qt::ElideRight, std::max(w - x, 0.0));
        painter.setPen(text);
        painter.drawText(QPointF(x, top + metrics.ascent()), label);
        x += metrics.horizontalAdvance(label) + kEntrySpacing;
    }
}

} // namespace corvint
