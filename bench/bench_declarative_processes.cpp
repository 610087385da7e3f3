// The declarative Processes page's work per tick on the main thread, offscreen, at 2,000 processes in about 600
// groups with every section open: the store's intake, the widgets' updates and the repaint. BM_processesPageTick
// repaints what the tick marked (the rows whose figures changed, the vitals in view), as the window's event loop
// does; BM_processesPageTickRepaintingAll repaints the whole page each tick (scroll bar, cards, every row in view),
// an upper bound. The model's own intake is left out; it is measured in bench_model_ingest.
#include "SyntheticProcesses.h"

#include "ui/declarative/processes/AppsPageController.h"
#include "ui/declarative/processes/ProcessRowView.h"
#include "ui/declarative/processes/ProcessesView.h"
#include "ui/declarative/processes/SectionCard.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <benchmark/benchmark.h>

using namespace corvint;
using namespace corvint::bench;

namespace {

// The page at 2,000 processes, every section open, scrolled halfway down the list.
struct Page {
    Fixture f;
    AppsPageController page{*f.model};
    QWidget *view = nullptr;
    Snapshot ticks[2] = {synthetic(2000, 0), synthetic(2000, 1)};

    Page()
    {
        page.store().setExpanded({ProcessSection::apps, ProcessSection::background, ProcessSection::system});
        view = page.view();
        view->resize(1280, 900);
        view->show();
        f.model->setWindowState(AppModel::WindowState::visible);
        f.sampler->deliver(ticks[0]);
        page.pageDidAppear();
        QCoreApplication::processEvents();
        QScrollBar *bar = static_cast<ProcessesView &>(*view).scrollArea().verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
    }
};

// The repaint alone, for comparison: what the page costs to draw when nothing changed.
void BM_processesPageRepaint(benchmark::State &state)
{
    Page p;
    for (auto _ : state)
        p.view->repaint();
}
BENCHMARK(BM_processesPageRepaint)->Unit(benchmark::kMillisecond);

// One tick after another on the page of `Page`, repainting all of it or only what the tick marked.
void runTicks(benchmark::State &state, bool repaintAll)
{
    Page p;
    auto &processes = static_cast<ProcessesView &>(*p.view);
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const QSignalBlocker quiet(p.f.model.get());
            p.f.sampler->deliver(p.ticks[++tick % 2]);
        }
        state.ResumeTiming();
        emit p.f.model->ticks();
        if (repaintAll)
            p.view->repaint();
        else
            // The layouts the tick asked for, then the repaint of what it marked, as the event loop runs them.
            QCoreApplication::sendPostedEvents();
    }
    state.counters["groups"] = double(p.f.model->groups().size());
    state.counters["rowWidgets"] = double(p.view->findChildren<ProcessRowView *>().size());
    std::size_t largest = 0;
    for (ProcessSection section : allProcessSections)
        largest = std::max(largest, p.page.store().rows(section).size());
    state.counters["largestSection"] = double(largest);
    state.counters["lazySections"] = 0;
    for (ProcessSection section : allProcessSections)
        state.counters["lazySections"] += processes.card(section).isLazy() ? 1 : 0;
}

void BM_processesPageTick(benchmark::State &state)
{
    runTicks(state, false);
}
BENCHMARK(BM_processesPageTick)->Unit(benchmark::kMillisecond);

void BM_processesPageTickRepaintingAll(benchmark::State &state)
{
    runTicks(state, true);
}
BENCHMARK(BM_processesPageTickRepaintingAll)->Unit(benchmark::kMillisecond);

} // namespace
