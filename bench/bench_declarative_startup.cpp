// The declarative Startup Apps page's work for one keystroke in the search field at 500 startup items in about 170
// groups: the filter, the grouping and the three section lists alone, and with the page's widgets brought up to date
// (rows made, kept or dropped, and the layout that follows). One keystroke should stay well within a 16 ms frame.
#include "ui/declarative/QueryBox.h"
#include "ui/declarative/startup/StartupPageController.h"
#include "ui/declarative/startup/StartupPageModel.h"
#include "ui/declarative/startup/StartupSection.h"
#include "ui/declarative/startup/StartupView.h"

#include "QuietModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <benchmark/benchmark.h>

using namespace corvint;

namespace {

// Vendors of one to five items of every kind; every ninth vendor's programs are gone.
std::vector<StartupItem> items(int count)
{
    const char *words[] = {"Sync", "Update", "Agent", "Helper", "Backup", "Search", "Print", "Mail", "Media", "Cloud"};
    std::vector<StartupItem> out;
    int vendor = 0;
    while (int(out.size()) < count) {
        const int size = 1 + vendor % 5;
        const QString vendorName = QStringLiteral("Vendor %1 %2").arg(vendor).arg(words[vendor % 10]);
        for (int i = 0; i < size && int(out.size()) < count; ++i) {
            StartupItem item;
            item.id = QStringLiteral("item-%1").arg(out.size());
            item.name = vendorName + u' ' + words[(vendor + i) % 10];
            item.displayName = item.name;
            item.publisher = QStringLiteral("Publisher %1").arg(vendor % 17);
            item.kind = StartupItem::Kind((vendor + i) % 4);
            item.when = StartupItem::When(i % 3);
            item.enabled = (vendor + i) % 3 != 0;
            item.canToggleHere = (vendor + i) % 7 != 0;
            item.label = QStringLiteral("org.vendor%1.%2.service").arg(vendor).arg(i);
            item.vendorKey = QStringLiteral("vendor%1").arg(vendor);
            item.vendorName = vendorName;
            item.missing = vendor % 9 == 0;
            if ((vendor + i) % 4 == 0)
                item.runningPids = {1000 + int(out.size())};
            out.push_back(std::move(item));
        }
        ++vendor;
    }
    return out;
}

struct Fixture : bench::QuietModel {
    Fixture() { model->setStartupItems(items(500)); }
};

// Typing one more letter, then taking it back: each iteration is one keystroke.
void BM_keystrokeModel(benchmark::State &state, const char *shorter, const char *longer)
{
    Fixture f;
    const QString texts[] = {QString::fromLatin1(shorter), QString::fromLatin1(longer)};
    StartupPageModel::Inputs in;
    in.loaded = true;
    std::size_t groups = 0;
    int i = 0;
    for (auto _ : state) {
        const StartupPageModel page = StartupPageModel::make(f.model->startupItems(), texts[++i % 2], in);
        groups = page.login.size() + page.leftovers.size() + page.everyone.size();
        benchmark::DoNotOptimize(groups);
    }
    state.counters["groups"] = double(groups);
}
BENCHMARK_CAPTURE(BM_keystrokeModel, emptyToS, "", "s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_keystrokeModel, sToSy, "s", "sy")->Unit(benchmark::kMillisecond);

std::size_t rowsMade(const StartupView &view)
{
    return view.loginSection()->rows().size() + view.leftoverSection()->rows().size() +
           view.everyoneSection()->rows().size();
}

void BM_keystrokePage(benchmark::State &state, const char *shorter, const char *longer)
{
    Fixture f;
    StartupPageController page(*f.model);
    QWidget *view = page.view();
    view->resize(800, 900);
    view->show();
    QApplication::processEvents();
    const QString texts[] = {QString::fromLatin1(shorter), QString::fromLatin1(longer)};
    int i = 0;
    QElapsedTimer clock;
    qint64 evaluation = 0;
    for (auto _ : state) {
        clock.start();
        page.searchChanged(texts[++i % 2]);
        evaluation += clock.nsecsElapsed();
        // The layout passes and the deletion of dropped rows that the change leaves for the event loop.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["evaluationMs"] = double(evaluation) / 1e6 / double(state.iterations());
    const StartupPageModel &shown = page.startupView().state();
    state.counters["groups"] = double(shown.login.size() + shown.leftovers.size() + shown.everyone.size());
    state.counters["rowsMade"] = double(rowsMade(page.startupView()));
}
BENCHMARK_CAPTURE(BM_keystrokePage, emptyToS, "", "s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_keystrokePage, sToSy, "s", "sy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_keystrokePage, vendor1ToVendor12, "vendor 1", "vendor 12")->Unit(benchmark::kMillisecond);

// Rows are made as they come into view, so scrolling pays for them: each iteration moves down one screen, back to
// the top after the last, with every group listed.
void BM_scrollPage(benchmark::State &state)
{
    Fixture f;
    StartupPageController page(*f.model);
    StartupView &view = page.startupView();
    view.resize(800, 900);
    view.show();
    QApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + view.viewport()->height();
        bar->setValue(next > bar->maximum() ? 0 : next);
        QApplication::processEvents();
    }
    state.counters["screens"] = double(bar->maximum()) / double(view.viewport()->height()) + 1;
    state.counters["rowsMade"] = double(rowsMade(view));
}
BENCHMARK(BM_scrollPage)->Unit(benchmark::kMillisecond);

} // namespace
