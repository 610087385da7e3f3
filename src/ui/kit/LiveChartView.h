#pragma once

#include "ui/kit/DynamicColor.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace corvint {

// A scrolling line chart of the recent values of one measurement, newest value at the right edge: a smoothed line
// over a gradient fill, an optional dashed second series, and a dot with a halo on the newest value. New data slides
// the line one step to the left over almost the sampling interval while the dot glides to its new height; a
// noticeable change of the scale maximum morphs the line.
//
// Geometry is worked out in a coordinate system whose y grows upwards from the bottom edge. A redraw renders the
// paths once into cached pixmaps; animation frames only move those pixmaps and the dot, driven by one frame clock
// shared by every chart that runs only while a shown chart animates. Main thread only.
class LiveChartView : public QWidget {
    Q_OBJECT

public:
    // What one redraw shows, in chart coordinates (y up).
    struct Layout {
        // False when the view was too small to draw in: nothing else is set.
        bool drawn = false;
        double top = 0;       // the scale maximum
        double plotWidth = 0; // W
        double step = 0;
        double inset = 0;
        std::vector<QPointF> points;
        std::vector<QPointF> points2; // empty: no second series
        double lastY = 0;
        double prevY = 0;
        bool dotShown = false;
    };

    // What a layout depends on besides the series.
    struct Settings {
        QSizeF size;
        std::optional<double> fixedTop;
        double floorTop = 0;
        int capacity = 60;
        double lineWidth = 1.6;
        bool showsDot = true;
    };

    explicit LiveChartView(QWidget *parent = nullptr);
    ~LiveChartView() override;

    using QWidget::update;
    // Takes new settings and values and redraws; animated when the stamp differs from the last one.
    void update(const std::vector<double> &values, std::int64_t stamp, const DynamicColor &color,
                std::optional<double> top, double floor, double interval, int capacity);

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    bool showsDot() const { return m_showsDot; }
    void setShowsDot(bool shows) { m_showsDot = shows; }
    const std::optional<std::vector<double>> &second() const { return m_second; }
    void setSecond(std::optional<std::vector<double>> second) { m_second = std::move(second); }
    // Reaches the second line at the next recolouring (a new main colour or appearance).
    void setSecondColor(const DynamicColor &color) { m_secondColor = color; }
    // Rounds the two bottom corners; 0 or less leaves them as they are.
    void setBottomCorners(double radius);
    double bottomCorners() const { return m_bottomCorners; }

    // The ground a chart lies on, painted by the chart itself: a fill and any hairlines across its top, middle and
    // bottom. With it the chart is opaque (unless its bottom corners are rounded, which show what lies beneath), so
    // its frames repaint the chart alone and none of the widgets under it.
    struct Backdrop {
        DynamicColor fill;
        std::optional<DynamicColor> rule;
    };
    void setBackdrop(std::optional<Backdrop> backdrop);
    const std::optional<Backdrop> &backdrop() const { return m_backdrop; }

    std::int64_t lastStamp() const { return m_lastStamp; }
    double lastTop() const { return m_lastTop; }
    const std::vector<double> &lastValues() const { return m_lastValues; }
    // The colours of the last recolouring; invalid before the first.
    QColor lineColor() const { return m_lineColor; }
    QColor secondLineColor() const { return m_line2Color; }
    const Layout &currentLayout() const { return m_layout; }
    int capacity() const { return m_capacity; }
    double interval() const { return m_interval; }

    // The scale maximum rounded up to 1, 2, 2.5, 5 or 10 times a power of ten; 1 for nothing, a negative or NaN.
    static double niceTop(double value);
    // A cubic Hermite curve through every point, flat at peaks, troughs and along flat runs.
    static QPainterPath smoothPath(const std::vector<QPointF> &points);
    static Layout layout(const std::vector<double> &values, const std::optional<std::vector<double>> &second,
                         const Settings &settings);
    static QPainterPath fillPath(const QPainterPath &line, const std::vector<QPointF> &points);

    // Reports every animation started, with its key ("slide", "walk", "rescale") and length in seconds. For tests.
    std::function<void(const QString &key, double seconds)> animationStarted;
    // How many times the chart was painted.
    int paintCount() const { return m_paints; }
    // How many times its pictures were drawn whole rather than extended by new samples.
    int wholeDrawings() const { return m_wholeDrawings; }
    // The bytes of its pictures, kept between paints while it shows.
    qint64 pictureBytes() const { return m_base.sizeInBytes() + m_line.sizeInBytes(); }
    // Whether any animation of this chart is still running.
    bool isAnimating() const;
    // Whether the shared frame clock is ticking.
    static bool frameClockRunning();
    // How many times the shared frame clock has woken. For tests.
    static int frameClockTicks();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Animation {
        bool running = false;
        std::int64_t startNs = 0;
        double seconds = 0;
        double from = 0;
        double to = 0;
        // Progress from 0 to 1 at that time; marks itself finished once it reaches 1.
        double progress(std::int64_t nowNs);
        // The same without marking it finished.
        double fraction(std::int64_t nowNs) const;
        std::int64_t endNs() const;
    };

    friend class LiveChartClock;

    void recolor();
    void updateOpacity();
    void redraw(bool animated);
    void start(Animation &animation, const QString &key, double seconds, double from, double to);
    void renderPixmaps();
    // Extends the last pictures by the samples added since, where nothing else changed; false when they must be
    // drawn again whole.
    bool extendStrip();
    bool sameStrip() const;
    // The line's points where the strip puts them, the oldest shown being strip sample `first`.
    std::vector<QPointF> stripPoints(std::int64_t first) const;
    QTransform stripTransform() const;
    double slideOffset(double t) const;
    double dotHeight(double t) const;
    // Whether the content has moved `share` of a pixel (the dot `share` of half a pixel) since it was painted, or an
    // animation has come to its end.
    bool moved(std::int64_t now, double share) const;
    // Called by the frame clock: repaints when it has moved `share` of a pixel; false once no animation runs.
    bool frame(double share);
    // When the next frame would paint something new (the content moved a whole pixel, the dot half of one, or an
    // animation ends), in the clock's nanoseconds; far in the future when nothing runs.
    std::int64_t nextFrameNs(std::int64_t now) const;
    bool onScreen() const;

    double m_lineWidth = 1.6;
    bool m_showsDot = true;
    std::optional<std::vector<double>> m_second;
    DynamicColor m_secondColor = DynamicColor::secondaryLabel();
    double m_interval = 1;
    int m_capacity = 60;
    std::optional<double> m_fixedTop;
    double m_floorTop = 0;
    double m_bottomCorners = 0;
    std::optional<Backdrop> m_backdrop;

    std::int64_t m_lastStamp = std::numeric_limits<std::int64_t>::min();
    double m_lastTop = 0;
    std::vector<double> m_lastValues;
    std::optional<DynamicColor> m_lastColor;
    QColor m_lastResolved;
    QSizeF m_lastSize;

    QColor m_lineColor;
    QColor m_line2Color;
    Layout m_layout;
    // The top of the band that slides and walks change, in the view's coordinates.
    int m_motionTop = 0;
    QPainterPath m_line2Path;
    // The values the layout shows, oldest first.
    std::vector<double> m_shownValues;
    std::vector<QPointF> m_morphFrom;

    // The fill and the second line, and the main line, drawn with their left edge at x = m_pixmapLeft, reaching at
    // least to the width.
    QImage m_base;
    QImage m_line;
    double m_pixmapLeft = 0;
    bool m_pixmapsDirty = true;

    // A picture of a single line is a strip with room at the right: strip sample j sits at x0 + j * step in the
    // chart coordinates of the strip's whole drawing, so a new sample redraws only the two ends of the line and the
    // rest of it, already drawn, moves left with the drawing position. What the strip was drawn for:
    struct Strip {
        bool valid = false;
        int width = 0;
        int height = 0;
        double devicePixelRatio = 1;
        double step = 0;
        double top = 0;
        double plotWidth = 0;
        double inset = 0;
        double lineWidth = 0;
        QColor color;
        // Chart x of the images' left edge, and of strip sample 0, at the whole drawing.
        double left = 0;
        double x0 = 0;
        // The strip sample of the oldest value drawn, and of the newest one at the whole drawing.
        std::int64_t first = 0;
        std::int64_t newestAtFull = 0;
        std::vector<double> values;
    };
    Strip m_strip;

    Animation m_slide;
    Animation m_walk;
    Animation m_rescale;
    // Where the last paint put the content and the dot.
    double m_paintedSlide = 0;
    double m_paintedDot = 0;
    int m_paints = 0;
    int m_wholeDrawings = 0;
};

} // namespace corvint
