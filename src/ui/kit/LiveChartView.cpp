#include "ui/kit/LiveChartView.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/ChartStroke.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

namespace corvint {

namespace {

constexpr double kDotSize = 5.5;
constexpr double kHaloSize = 10;
constexpr double kDotReserve = 7;
constexpr double kRescaleSeconds = 0.45;
constexpr int kFrameMs = 17; // at most 60 frames a second

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double easeInOut(double t)
{
    // The cubic Bézier (0.42, 0, 0.58, 1) of the standard ease-in-ease-out timing, solved for x = t.
    double lo = 0;
    double hi = 1;
    double u = t;
    for (int i = 0; i < 24; ++i) {
        const double x = 3 * u * (1 - u) * (1 - u) * 0.42 + 3 * u * u * (1 - u) * 0.58 + u * u * u;
        if (std::abs(x - t) < 1e-6)
            break;
        if (x < t)
            lo = u;
        else
            hi = u;
        u = (lo + hi) / 2;
    }
    return 3 * u * u * (1 - u) + u * u * u;
}

// The last `count` elements, or all of them when there are fewer.
std::vector<double> lastOf(const std::vector<double> &values, std::size_t count)
{
    const std::size_t from = values.size() > count ? values.size() - count : 0;
    return {values.begin() + static_cast<std::ptrdiff_t>(from), values.end()};
}

// The largest finite value: one infinite value would otherwise put the scale at infinity and every other point at
// the bottom.
std::optional<double> largestFinite(const std::vector<double> &values)
{
    std::optional<double> largest;
    for (double v : values)
        if (std::isfinite(v) && (!largest || v > *largest))
            largest = v;
    return largest;
}

std::vector<QPointF> pointsOf(const std::vector<double> &values, double plotWidth, double step, double inset,
                              double usable, double top)
{
    std::vector<QPointF> points;
    points.reserve(values.size());
    const auto n = static_cast<double>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = plotWidth - step * (n - 1 - static_cast<double>(i));
        const double f = values[i] / top;
        const double fraction = f >= 0 ? std::min(f, 1.0) : 0.0;
        points.emplace_back(x, inset + usable * fraction);
    }
    return points;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The inner control points of each piece of a cubic Hermite curve through three or more points, flat at peaks,
// troughs and along flat runs.
std::vector<std::pair<QPointF, QPointF>> hermiteControls(const std::vector<QPointF> &points)
{
    const std::size_t n = points.size();
    std::vector<double> d(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        d[i] = (points[i + 1].y() - points[i].y()) / std::max(points[i + 1].x() - points[i].x(), 0.0001);
    std::vector<double> m(n);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i)
        m[i] = d[i - 1] * d[i] <= 0 ? 0 : (d[i - 1] + d[i]) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (d[i] == 0) {
            m[i] = 0;
            m[i + 1] = 0;
        }
    }
    std::vector<std::pair<QPointF, QPointF>> controls(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
        const QPointF &a = points[i - 1];
        const QPointF &b = points[i];
        const double h = b.x() - a.x();
        controls[i - 1] = {QPointF(a.x() + h / 3, a.y() + h * m[i - 1] / 3),
                           QPointF(b.x() - h / 3, b.y() - h * m[i] / 3)};
    }
    return controls;
}

// The pieces from point `from` to point `to` of the curve.
QPainterPath piecesOf(const std::vector<QPointF> &points, const std::vector<std::pair<QPointF, QPointF>> &controls,
                      std::size_t from, std::size_t to)
{
    QPainterPath path;
    path.moveTo(points[from]);
    for (std::size_t i = from; i < to; ++i)
        path.cubicTo(controls[i].first, controls[i].second, points[i + 1]);
    return path;
}

void clearColumns(QImage &image, int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, image.width() - 1);
    if (from > to)
        return;
    for (int y = 0; y < image.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)) + from, to - from + 1, QRgb(0));
}

QPen strokePen(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

// One timer for every chart: it runs while at least one chart that can be seen animates, and wakes only when one of
// them has moved far enough to paint (a slide of a pixel a tenth of a second apart wakes it ten times a second, not
// sixty), at most once a frame.
class LiveChartClock : public QObject {
public:
    static LiveChartClock &shared()
    {
        static auto *clock = new LiveChartClock;
        return *clock;
    }

    // `started`: the chart has just started an animation, whose first frame may come before the clock would wake.
    void add(LiveChartView *chart, bool started)
    {
        const bool added = m_charts.insert(chart).second;
        if ((added || started) && (!m_timer.isActive() || m_timer.remainingTime() > kFrameMs))
            m_timer.start(kFrameMs);
    }

    void remove(LiveChartView *chart)
    {
        m_charts.erase(chart);
        if (m_charts.empty())
            m_timer.stop();
    }

    bool running() const { return m_timer.isActive(); }
    int ticks() const { return m_ticks; }

private:
    LiveChartClock()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &LiveChartClock::tick);
    }

    void tick()
    {
        ++m_ticks;
        const std::int64_t now = nowNs();
        // A chart that can't be seen leaves the clock; its next paint brings it back while it still animates.
        std::erase_if(m_charts, [](const LiveChartView *chart) { return !chart->onScreen(); });
        // Charts of different widths cross their pixels at different moments, and each wake costs a flush of the
        // window to X. So once one chart has moved a whole pixel, every chart that has moved half of one paints in
        // the same frame: drawn at whole pixels, it lands where it would have a moment later.
        const bool due = std::any_of(m_charts.begin(), m_charts.end(),
                                     [now](const LiveChartView *chart) { return chart->moved(now, 1); });
        std::erase_if(m_charts, [due](LiveChartView *chart) { return !chart->frame(due ? 0.5 : 1); });
        if (m_charts.empty())
            return;
        std::int64_t next = std::numeric_limits<std::int64_t>::max();
        for (const LiveChartView *chart : m_charts)
            next = std::min(next, chart->nextFrameNs(now));
        const std::int64_t wait = std::max<std::int64_t>(next - nowNs(), now + kFrameMs * 1'000'000LL - nowNs());
        m_timer.start(static_cast<int>(std::clamp<std::int64_t>((wait + 999'999) / 1'000'000, 0, 1000)));
    }

    QTimer m_timer;
    std::set<LiveChartView *> m_charts;
    int m_ticks = 0;
};

double LiveChartView::Animation::fraction(std::int64_t now) const
{
    if (!running)
        return 1;
    const double t = seconds > 0 ? static_cast<double>(now - startNs) / (seconds * 1e9) : 1;
    return std::clamp(t, 0.0, 1.0);
}

std::int64_t LiveChartView::Animation::endNs() const
{
    return startNs + static_cast<std::int64_t>(seconds * 1e9);
}

double LiveChartView::Animation::progress(std::int64_t now)
{
    if (!running)
        return 1;
    const double t = seconds > 0 ? static_cast<double>(now - startNs) / (seconds * 1e9) : 1;
    if (t >= 1) {
        running = false;
        return 1;
    }
    return std::max(t, 0.0);
}

LiveChartView::LiveChartView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        if (!m_lastColor)
            return;
        recolor();
        redraw(false);
    });
}

LiveChartView::~LiveChartView()
{
    LiveChartClock::shared().remove(this);
}

double LiveChartView::niceTop(double value)
{
    if (!(value > 0))
        return 1;
    if (std::isinf(value))
        return value;
    static constexpr std::array<double, 5> kFactors = {1, 2, 2.5, 5, 10};
    const double p = std::pow(10.0, std::floor(std::log10(value)));
    for (double factor : kFactors)
        if (p * factor >= value)
            return p * factor;
    return p * 10;
}

QPainterPath LiveChartView::smoothPath(const std::vector<QPointF> &points)
{
    QPainterPath path;
    const std::size_t n = points.size();
    if (n == 0)
        return path;
    path.moveTo(points[0]);
    if (n == 1)
        return path;
    if (n == 2) {
        path.lineTo(points[1]);
        return path;
    }
    return piecesOf(points, hermiteControls(points), 0, n - 1);
}

QPainterPath LiveChartView::fillPath(const QPainterPath &line, const std::vector<QPointF> &points)
{
    if (points.empty())
        return {};
    QPainterPath fill = line;
    fill.lineTo(points.back().x(), 0);
    fill.lineTo(points.front().x(), 0);
    fill.closeSubpath();
    return fill;
}

LiveChartView::Layout LiveChartView::layout(const std::vector<double> &values,
                                            const std::optional<std::vector<double>> &second, const Settings &settings)
{
    Layout out;
    const double w = settings.size.width();
    const double h = settings.size.height();
    if (!(w > 4 && h > 4))
        return out;
    out.drawn = true;
    const auto count = static_cast<std::size_t>(std::max(settings.capacity, 1)) + 1;
    const std::vector<double> shown = lastOf(values, count);
    const std::vector<double> shown2 = second ? lastOf(*second, count) : std::vector<double>();

    if (settings.fixedTop) {
        out.top = *settings.fixedTop;
    } else {
        const double m = largestFinite(shown).value_or(0);
        double scaled = 0;
        if (!shown2.empty())
            scaled = std::max(m, largestFinite(shown2).value_or(0)) * 1.12;
        else
            scaled = m > 0 ? m * 1.12 : 0;
        out.top = std::isnan(scaled) ? niceTop(settings.floorTop) : niceTop(std::max(settings.floorTop, scaled));
    }

    out.plotWidth = settings.showsDot ? w - kDotReserve : w;
    out.step = out.plotWidth / std::max(std::max(settings.capacity, 1) - 1, 1);
    out.inset = settings.lineWidth * 0.5 + 1;
    const double usable = h - 2 * out.inset;
    out.points = pointsOf(shown, out.plotWidth, out.step, out.inset, usable, out.top);
    out.points2 = pointsOf(shown2, out.plotWidth, out.step, out.inset, usable, out.top);
    const std::size_t n = out.points.size();
    out.lastY = n > 0 ? out.points.back().y() : out.inset;
    out.prevY = n >= 2 ? out.points[n - 2].y() : out.lastY;
    out.dotShown = n > 0 && settings.showsDot;
    return out;
}

void LiveChartView::setBottomCorners(double radius)
{
    // Like the layer's corner mask, a later 0 does not undo the rounding.
    if (radius > 0 && radius != m_bottomCorners) {
        m_bottomCorners = radius;
        updateOpacity();
        QWidget::update();
    }
}

void LiveChartView::setBackdrop(std::optional<Backdrop> backdrop)
{
    m_backdrop = std::move(backdrop);
    updateOpacity();
    QWidget::update();
}

void LiveChartView::updateOpacity()
{
    setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop && m_bottomCorners <= 0);
}

void LiveChartView::update(const std::vector<double> &values, std::int64_t stamp, const DynamicColor &color,
                           std::optional<double> top, double floor, double interval, int capacity)
{
    // A NaN or infinite interval would make the animation length meaningless.
    m_interval = std::isfinite(interval) && interval > 0 ? interval : 1;
    m_capacity = std::max(capacity, 1);
    m_fixedTop = top;
    m_floorTop = floor;

    const QColor resolved = color.resolve(this);
    const bool recolour = !m_lastColor || resolved != m_lastResolved;
    m_lastColor = color;
    if (recolour)
        recolor();

    const bool animated = stamp != m_lastStamp;
    m_lastStamp = stamp;
    m_lastValues = values;
    redraw(animated);
}

void LiveChartView::recolor()
{
    m_lastResolved = m_lastColor->resolve(this);
    m_lineColor = m_lastResolved;
    m_line2Color = m_secondColor.resolve(this);
    m_pixmapsDirty = true;
}

void LiveChartView::redraw(bool animated)
{
    Settings settings;
    settings.size = QSizeF(size());
    settings.fixedTop = m_fixedTop;
    settings.floorTop = m_floorTop;
    settings.capacity = m_capacity;
    settings.lineWidth = m_lineWidth;
    settings.showsDot = m_showsDot;
    Layout next = layout(m_lastValues, m_second, settings);
    if (!next.drawn)
        return;

    const bool rescale =
        m_lastTop != 0 && animated && std::abs(next.top - m_lastTop) / m_lastTop > 0.01 && m_layout.drawn;
    // Morphing goes point by point: a line that gained or lost a point jumps to its new shape.
    if (rescale && m_layout.points.size() == next.points.size() && !next.points.empty()) {
        m_morphFrom = m_layout.points;
        start(m_rescale, QStringLiteral("rescale"), kRescaleSeconds, 0, 1);
    }
    m_lastTop = next.top;
    m_layout = std::move(next);
    m_shownValues = lastOf(m_lastValues, static_cast<std::size_t>(std::max(m_capacity, 1)) + 1);
    m_line2Path = smoothPath(m_layout.points2);
    m_pixmapsDirty = true;
    // The highest the lines, the fill under them and the dot reach: a slide or the dot's walk changes nothing above
    // it, so its frames repaint (and send to X) only the band below. The curves stay within their control points.
    double reach = 0;
    for (const std::vector<QPointF> *points : {&m_layout.points, &m_layout.points2}) {
        for (const QPointF &point : *points)
            reach = std::max(reach, point.y());
        if (points->size() >= 3)
            for (const auto &[first, second] : hermiteControls(*points))
                reach = std::max({reach, first.y(), second.y()});
    }
    m_motionTop =
        std::max(0, static_cast<int>(std::floor(height() - reach - std::max(kHaloSize / 2, m_lineWidth) - 2)));

    if (animated && m_layout.points.size() >= 2 && isVisible()) {
        const double seconds = std::max(m_interval * 0.98, 0.25);
        start(m_slide, QStringLiteral("slide"), seconds, m_layout.step, 0);
        start(m_walk, QStringLiteral("walk"), seconds, m_layout.prevY, m_layout.lastY);
    }
    QWidget::update();
}

void LiveChartView::start(Animation &animation, const QString &key, double seconds, double from, double to)
{
    animation.running = true;
    animation.startNs = nowNs();
    animation.seconds = seconds;
    animation.from = from;
    animation.to = to;
    if (animationStarted)
        animationStarted(key, seconds);
    if (onScreen())
        LiveChartClock::shared().add(this, true);
}

bool LiveChartView::isAnimating() const
{
    return m_slide.running || m_walk.running || m_rescale.running;
}

bool LiveChartView::frameClockRunning()
{
    return LiveChartClock::shared().running();
}

int LiveChartView::frameClockTicks()
{
    return LiveChartClock::shared().ticks();
}

bool LiveChartView::onScreen() const
{
    if (!isVisible())
        return false;
    // Inside every ancestor's rectangle, so not scrolled out of view, in a window that isn't minimized. Asked at every
    // frame of every animating chart: the visible region, which also takes away overlapping siblings, costs several
    // times more, and the walk up to the window is made once.
    QRect area = rect();
    const QWidget *w = this;
    for (; !w->isWindow(); w = w->parentWidget()) {
        area.translate(w->pos());
        area &= w->parentWidget()->rect();
        if (area.isEmpty())
            return false;
    }
    return !w->isMinimized();
}

double LiveChartView::slideOffset(double t) const
{
    return m_slide.running ? m_slide.from + (m_slide.to - m_slide.from) * t : 0;
}

double LiveChartView::dotHeight(double t) const
{
    return m_walk.running ? m_walk.from + (m_walk.to - m_walk.from) * easeInOut(t) : m_layout.lastY;
}

bool LiveChartView::moved(std::int64_t now, double share) const
{
    if (!isAnimating() || m_rescale.running)
        return true;
    const auto ended = [now](const Animation &animation) { return animation.running && animation.fraction(now) >= 1; };
    if (ended(m_slide) || ended(m_walk))
        return true;
    const double pixel = share / devicePixelRatioF();
    return std::abs(slideOffset(m_slide.fraction(now)) - m_paintedSlide) >= pixel ||
           std::abs(dotHeight(m_walk.fraction(now)) - m_paintedDot) >= pixel / 2;
}

bool LiveChartView::frame(double share)
{
    const std::int64_t now = nowNs();
    // Painting at every frame would mostly show nothing new and cost the most of all the window's drawing. The slid
    // pictures land on whole device pixels (an untransformed pixmap is not resampled), so a frame paints once the
    // content has moved a whole one, or the antialiased dot half of one; the frame after the last one always paints,
    // so the chart comes to rest in place.
    const bool paint = moved(now, share);
    // A morph's last frame may have drawn the line above where it now rests.
    const bool morphed = m_rescale.running;
    const double slideT = m_slide.progress(now);
    const double walkT = m_walk.progress(now);
    m_rescale.progress(now);
    const bool animating = isAnimating();
    if (paint || !animating) {
        QWidget::update(morphed ? rect() : QRect(0, m_motionTop, width(), height() - m_motionTop));
        // What that paint will show, near enough for the clock to tell when the next one is due.
        m_paintedSlide = slideOffset(slideT);
        m_paintedDot = dotHeight(walkT);
    }
    return animating;
}

std::int64_t LiveChartView::nextFrameNs(std::int64_t now) const
{
    if (m_rescale.running)
        return now; // the line morphs at every frame
    const double pixel = 1 / devicePixelRatioF();
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    // The first moment from now at which `position` lies `reach` from where it was painted: it moves one way only.
    const auto firstMove = [&](const Animation &animation, const auto &position, double painted, double reach) {
        if (!animation.running)
            return;
        const std::int64_t end = animation.endNs();
        next = std::min(next, end); // the frame that brings it to rest
        const auto moved = [&](std::int64_t at) {
            return std::abs(position(animation.fraction(at)) - painted) >= reach;
        };
        if (end <= now || !moved(end))
            return;
        if (moved(now)) {
            next = now;
            return;
        }
        std::int64_t before = now;
        std::int64_t after = end;
        while (after - before > 1'000'000) {
            const std::int64_t middle = before + (after - before) / 2;
            (moved(middle) ? after : before) = middle;
        }
        next = std::min(next, after);
    };
    firstMove(
        m_slide, [this](double t) { return slideOffset(t); }, m_paintedSlide, pixel);
    firstMove(
        m_walk, [this](double t) { return dotHeight(t); }, m_paintedDot, pixel / 2);
    return next;
}

std::vector<QPointF> LiveChartView::stripPoints(std::int64_t first) const
{
    std::vector<QPointF> points;
    points.reserve(m_layout.points.size());
    for (std::size_t i = 0; i < m_layout.points.size(); ++i)
        points.emplace_back(m_strip.x0 + static_cast<double>(first + static_cast<std::int64_t>(i)) * m_layout.step,
                            m_layout.points[i].y());
    return points;
}

QTransform LiveChartView::stripTransform() const
{
    // Chart coordinates, y up, with x shifted so the content left of 0 (the oldest point, to scroll in) fits, in
    // device pixels.
    return QTransform(1, 0, 0, -1, -m_strip.left, m_strip.height) *
           QTransform::fromScale(m_strip.devicePixelRatio, m_strip.devicePixelRatio);
}

bool LiveChartView::sameStrip() const
{
    const Strip &s = m_strip;
    return s.valid && !m_rescale.running && m_layout.points2.empty() && s.width == width() && s.height == height() &&
           s.devicePixelRatio == devicePixelRatioF() && s.step == m_layout.step && s.top == m_layout.top &&
           s.plotWidth == m_layout.plotWidth && s.inset == m_layout.inset && s.lineWidth == m_lineWidth &&
           s.color == m_lineColor;
}

bool LiveChartView::extendStrip()
{
    Strip &s = m_strip;
    const std::vector<double> &now = m_shownValues;
    const std::size_t n = now.size();
    if (!sameStrip() || n < 4 || n != m_layout.points.size() || s.values.size() < 4)
        return false;
    // The values drawn last, less a few of the oldest, must begin the new ones: what follows them was added.
    const std::vector<double> &old = s.values;
    std::size_t drop = 0;
    for (;; ++drop) {
        if (drop > 4 || old.size() - drop < 3)
            return false;
        if (old.size() - drop <= n &&
            std::equal(old.begin() + static_cast<std::ptrdiff_t>(drop), old.end(), now.begin()))
            break;
    }
    const std::size_t kept = old.size() - drop;
    const std::size_t added = n - kept;
    if (drop == 0 && added == 0)
        return true;

    const std::int64_t first = s.first + static_cast<std::int64_t>(drop);
    const std::vector<QPointF> points = stripPoints(first);
    const QTransform transform = stripTransform();
    const double dpr = s.devicePixelRatio;
    const double reach = m_lineWidth * dpr / 2 + 0.5;
    auto column = [&](double x) { return (x - s.left) * dpr; };
    const int right = m_base.width() - 1;
    if (column(points.back().x()) + reach + 2 > right)
        return false;
    const auto controls = hermiteControls(points);
    auto flat = [&](std::size_t from, std::size_t to) {
        const QList<QPolygonF> parts = piecesOf(points, controls, from, to).toSubpathPolygons(transform);
        return parts.isEmpty() ? QPolygonF() : parts.front();
    };
    auto redrawColumns = [&](int from, int to, const QPolygonF &line) {
        clearColumns(m_base, from, to);
        ChartStroke::fillUnder(m_base, line, m_lineColor, 0.22, {from, to});
        ChartStroke::stroke(m_base, line, m_lineWidth * dpr, m_lineColor, {}, {from, to});
    };

    // A new newest point turns the old newest one's end slope into an inner one: the piece before it changes too.
    // Each redrawn column range takes every piece that comes within reach of it.
    int rightFrom = right + 1;
    std::size_t rightPiece = kept - 2;
    if (added > 0) {
        rightFrom = static_cast<int>(std::floor(column(points[kept - 2].x()) - reach)) - 1;
        while (rightPiece > 0 && column(points[rightPiece].x()) + reach + 1 > rightFrom)
            --rightPiece;
    }
    // A dropped oldest point makes the new oldest one's slope an end slope: the first piece changes, and the area
    // and line left of it go.
    int leftTo = -1;
    std::size_t leftEnd = 1;
    if (drop > 0) {
        leftTo = static_cast<int>(std::ceil(column(points[1].x()) + reach)) + 1;
        while (leftEnd < n - 1 && column(points[leftEnd].x()) - reach - 1 <= leftTo)
            ++leftEnd;
        if (leftTo >= rightFrom || leftEnd >= kept - 1)
            return false;
    }
    if (added > 0)
        // Right of the newest point's reach the strip is still blank.
        redrawColumns(rightFrom, static_cast<int>(std::ceil(column(points.back().x()) + reach)) + 1,
                      flat(rightPiece, n - 1));
    if (drop > 0) {
        const double oldest = s.x0 + static_cast<double>(s.first) * m_layout.step;
        redrawColumns(static_cast<int>(std::floor(column(oldest) - reach)) - 2, leftTo, flat(0, leftEnd));
    }
    s.values = now;
    s.first = first;
    m_pixmapLeft =
        s.left - static_cast<double>(first + static_cast<std::int64_t>(n) - 1 - s.newestAtFull) * m_layout.step;
    return true;
}

void LiveChartView::renderPixmaps()
{
    m_pixmapsDirty = false;
    if (extendStrip())
        return;
    ++m_wholeDrawings;
    const double w = width();
    const double h = height();
    const double dpr = devicePixelRatioF();
    m_pixmapLeft = -(m_layout.step + m_lineWidth + 2);

    // A single line leaves room at the right, so the next samples extend the pictures instead of redrawing them.
    Strip &s = m_strip;
    s = Strip();
    s.valid = m_layout.points2.empty() && m_layout.points.size() >= 2 && !m_rescale.running;
    s.width = width();
    s.height = height();
    s.devicePixelRatio = dpr;
    s.step = m_layout.step;
    s.top = m_layout.top;
    s.plotWidth = m_layout.plotWidth;
    s.inset = m_layout.inset;
    s.lineWidth = m_lineWidth;
    s.color = m_lineColor;
    s.left = m_pixmapLeft;
    s.x0 = m_layout.points.empty() ? 0 : m_layout.points.front().x();
    s.values = m_shownValues;
    s.newestAtFull = static_cast<std::int64_t>(m_layout.points.size()) - 1;
    const double room = s.valid ? w / 2 : 0;
    const QSize device(static_cast<int>(std::ceil((w - m_pixmapLeft + room) * dpr)),
                       static_cast<int>(std::ceil(h * dpr)));

    const QTransform chart = stripTransform();
    auto flat = [&](const QPainterPath &path) {
        const QList<QPolygonF> parts = path.toSubpathPolygons(chart);
        return parts.isEmpty() ? QPolygonF() : parts.front();
    };
    auto canvas = [&](QImage &image) {
        // Cleared in place where the size allows: a new image's memory is faulted in page by page as it is filled.
        if (image.size() != device || image.format() != QImage::Format_ARGB32_Premultiplied)
            image = QImage(device, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
    };

    const QPolygonF line = m_layout.points.size() >= 2 ? flat(smoothPath(stripPoints(0))) : QPolygonF();
    canvas(m_base);
    ChartStroke::fillUnder(m_base, line, m_lineColor, 0.22);
    if (m_layout.points2.size() >= 2)
        ChartStroke::stroke(m_base, flat(m_line2Path), m_lineWidth * dpr, m_line2Color, {3 * dpr, 2.5 * dpr});
    if (s.valid) {
        // One picture to copy at each paint; a rescale draws its moving line over the area alone.
        ChartStroke::stroke(m_base, line, m_lineWidth * dpr, m_lineColor);
        m_line = QImage();
    } else {
        canvas(m_line);
        ChartStroke::stroke(m_line, line, m_lineWidth * dpr, m_lineColor);
    }
}

void LiveChartView::paintEvent(QPaintEvent *)
{
    ++m_paints;
    // Where the content is now, read before the painter's set-up: the frame clock judged the move by this moment.
    const std::int64_t now = nowNs();
    const double w = width();
    const double h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_bottomCorners > 0) {
        const double r = std::min({m_bottomCorners, w / 2, h / 2});
        QPainterPath outline;
        outline.moveTo(0, 0);
        outline.lineTo(w, 0);
        outline.lineTo(w, h - r);
        outline.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 0, -90);
        outline.lineTo(r, h);
        outline.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 270, -90);
        outline.closeSubpath();
        painter.setClipPath(outline);
    }
    if (m_backdrop) {
        // Drawn as the widgets beneath would draw it, the hairlines unsmoothed.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(rect(), m_backdrop->fill.resolve(this));
        if (m_backdrop->rule) {
            const QColor rule = m_backdrop->rule->resolve(this);
            for (const double y : {0.0, (h - 0.5) / 2, h - 0.5})
                painter.fillRect(QRectF(0, y, w, 0.5), rule);
        }
        painter.setRenderHint(QPainter::Antialiasing);
    }
    if (!m_layout.drawn)
        return;
    const double slideT = m_slide.progress(now);
    const double walkT = m_walk.progress(now);
    const double rescaleT = m_rescale.progress(now);
    if (isAnimating() && onScreen())
        LiveChartClock::shared().add(this, false);
    if (m_pixmapsDirty)
        renderPixmaps();

    const double slideX = slideOffset(slideT);
    const double dotY = dotHeight(walkT);
    m_paintedSlide = slideX;
    m_paintedDot = dotY;

    painter.save();
    painter.setClipRect(QRectF(0, 0, m_layout.plotWidth, h), Qt::IntersectClip);
    painter.drawImage(QPointF(m_pixmapLeft + slideX, 0), m_base);
    if (m_rescale.running && m_morphFrom.size() == m_layout.points.size()) {
        const double t = easeInOut(rescaleT);
        std::vector<QPointF> points(m_layout.points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = m_morphFrom[i] + (m_layout.points[i] - m_morphFrom[i]) * t;
        painter.setTransform(QTransform(1, 0, 0, -1, slideX, h), true);
        painter.strokePath(smoothPath(points), strokePen(m_lineColor, m_lineWidth));
    } else if (!m_line.isNull()) {
        painter.drawImage(QPointF(m_pixmapLeft + slideX, 0), m_line);
    }
    painter.restore();

    if (m_layout.dotShown) {
        const QPointF centre(m_layout.plotWidth, h - dotY);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_lineColor, 0.22));
        painter.drawEllipse(centre, kHaloSize / 2, kHaloSize / 2);
        painter.setBrush(m_lineColor);
        painter.drawEllipse(centre, kDotSize / 2, kDotSize / 2);
    }
}

void LiveChartView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSizeF now(size());
    if (now != m_lastSize) {
        m_lastSize = now;
        redraw(false);
    }
}

void LiveChartView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_lastColor) {
        recolor();
        redraw(false);
    }
}

void LiveChartView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (isAnimating())
        QWidget::update();
}

void LiveChartView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The clock may be asleep until this chart's next frame was due: it stops now if this was the last one.
    LiveChartClock::shared().remove(this);
    // A hidden page's charts give their pictures back; showing again draws them once whole.
    m_base = QImage();
    m_line = QImage();
    m_strip.valid = false;
    m_pixmapsDirty = true;
}

} // namespace corvint
