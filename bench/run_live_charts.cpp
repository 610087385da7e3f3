// Measures what live charts cost: ten charts fed at a refresh interval for a while, shown and then hidden, and shown
// with their new values drawn in place rather than slid in, which tells what the slide costs. Prints the processor
// time of the whole process per minute, the paints per second, and the cost of one redraw (new data, no animation)
// and of one paint that renders the cached images again.
//
// Usage: corvint_run_live_charts [seconds-per-run]   (build it in Release)
// Offscreen unless QT_QPA_PLATFORM says otherwise: QT_QPA_PLATFORM=xcb under an X server counts sending each frame
// to it too.

#include "ui/kit/LiveChart.h"
#include "ui/kit/LiveChartView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace corvint;

namespace {

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Board {
    QWidget window;
    std::vector<LiveChartView *> charts;
    std::vector<double> values;

    Board()
    {
        auto *column = new QVBoxLayout(&window);
        for (int i = 0; i < 10; ++i) {
            auto *chart = new LiveChartView(&window);
            chart->setFixedSize(320, 72);
            column->addWidget(chart);
            charts.push_back(chart);
        }
        for (int i = 0; i < 61; ++i)
            values.push_back(sample(i));
    }

    static double sample(int i) { return 50 + 40 * std::sin(i / 6.0) + (i * 37 % 11); }

    int paints() const
    {
        int total = 0;
        for (const auto *chart : charts)
            total += chart->paintCount();
        return total;
    }

    void feed(std::int64_t stamp, double interval)
    {
        values.erase(values.begin());
        values.push_back(sample(int(stamp)));
        for (std::size_t i = 0; i < charts.size(); ++i) {
            LiveChart spec;
            spec.values = values;
            spec.stamp = stamp;
            spec.color = QColor(10, 132, 255);
            spec.interval = interval;
            if (i % 2)
                spec.second = std::vector<double>(values.rbegin(), values.rend());
            spec.bottomCorners = 8;
            spec.apply(*charts[i]);
        }
    }
};

enum class Motion { slides, inPlace };

void run(Board &board, bool shown, Motion motion, double interval, double seconds)
{
    if (shown)
        board.window.show();
    else
        board.window.hide();
    // Each run starts from charts at rest at a stamp of its own: what the last run left sliding is not counted here.
    static std::int64_t stamp = 1000;
    stamp += 1000;
    board.feed(stamp, interval);
    QEventLoop settle;
    QTimer::singleShot(int(interval * 1000) + 300, &settle, &QEventLoop::quit);
    settle.exec();
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    // The same stamp with new values redraws a chart without animating it.
    QObject::connect(&feeder, &QTimer::timeout,
                     [&] { board.feed(motion == Motion::slides ? ++stamp : stamp, interval); });
    const int paintsBefore = board.paints();
    const double cpuBefore = processSeconds();
    QElapsedTimer wall;
    wall.start();
    feeder.start(int(interval * 1000));
    QTimer::singleShot(int(seconds * 1000), [] { QApplication::quit(); });
    QApplication::exec();
    feeder.stop();
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double cpu = processSeconds() - cpuBefore;
    std::printf(
        "%-16s charts at %.1f s for %4.0f s: processor %6.3f s per minute (%5.2f %%), %6.1f paints per second\n",
        !shown                     ? "hidden"
        : motion == Motion::slides ? "shown, sliding"
                                   : "shown, in place",
        interval, elapsed, cpu * 60 / elapsed, cpu * 100 / elapsed, double(board.paints() - paintsBefore) / elapsed);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;

    Board board;
    board.window.show();
    QApplication::processEvents();
    board.feed(1, 1);

    // One redraw: new values, same stamp, so nothing animates.
    LiveChartView &chart = *board.charts[1];
    const int rounds = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        board.values[std::size_t(i % 61)] += 0.001;
        chart.update(board.values, 1, QColor(10, 132, 255), std::nullopt, 0, 1, 60);
    }
    std::printf("one redraw (layout and paths):         %8.1f us\n", double(timer.nsecsElapsed()) / 1e3 / rounds);
    timer.restart();
    for (int i = 0; i < rounds / 4; ++i) {
        chart.update(board.values, 1, QColor(10, 132, 255), std::nullopt, 0, 1, 60);
        chart.repaint();
    }
    std::printf("one redraw and its paint (images new): %8.1f us\n", double(timer.nsecsElapsed()) / 1e3 / (rounds / 4));
    timer.restart();
    for (int i = 0; i < rounds / 4; ++i)
        chart.repaint();
    std::printf("one animation frame (images kept):     %8.1f us\n", double(timer.nsecsElapsed()) / 1e3 / (rounds / 4));

    for (double interval : {1.0, 0.5})
        run(board, true, Motion::slides, interval, seconds);
    for (double interval : {1.0, 0.5})
        run(board, true, Motion::inPlace, interval, seconds);
    for (double interval : {1.0, 0.5})
        run(board, false, Motion::slides, interval, seconds);
    return 0;
}
