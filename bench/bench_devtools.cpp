// The developer tooling's costs: one demo snapshot, and one picture of the 1240 x 780 main window (drawing it into a
// bitmap, then encoding it as PNG) at device pixel ratios 1 and 2, on the demo data, offscreen.
#include "core/ManualClock.h"
#include "core/ManualExecutor.h"
#include "model/AppModel.h"
#include "platform/SettingsStore.h"
#include "ui/devtools/DemoMac.h"
#include "ui/devtools/DemoSampler.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/MessageBoxDialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace corvint;

namespace {

void BM_demoSnapshot(benchmark::State &state)
{
    const DemoMac::User user{QStringLiteral("me"), 1000};
    // The tick rises with each iteration, so the loop times a sequence of different ticks instead
    // of one repeated call.
    std::int64_t tick = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(DemoMac::snapshot(tick++, 1.0, 1.7e9, user));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_demoSnapshot)->Unit(benchmark::kMicrosecond);

// Members are destroyed in reverse order: the controller goes before the model it refers to, and
// the model before the clock and the settings folder.
struct Window {
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindowController> controller;

    Window()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must be static. The application outlives each Window and is reused by the next.
        static int argc = 1;
        static char name[] = "bench_devtools";
        static char *argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            new QApplication(argc, argv);
        }
        AppModel::Services services;
        // Held in a local first because the sampler needs a reference to the executor. Moving the
        // pointer into the services later changes the owner, not the object's address, so that
        // reference stays valid.
        auto timers = std::make_unique<ManualExecutor>(clock);
        services.sampler = std::make_unique<DemoSampler>(*timers);
        services.defaults = std::make_unique<SettingsStore>(dir.filePath("settings.json"));
        services.dialogs = std::make_unique<MessageBoxDialogs>();
        services.timers = std::move(timers);
        model = std::make_unique<AppModel>(std::move(services));
        model->toolHooks().setDemo(true);
        model->applySampling();
        MainWindowController::Options options;
        options.pages = CorvintAppDelegate::standardPages(*model);
        controller = std::make_unique<MainWindowController>(*model, options);
        controller->window()->resize(1240, 780);
        controller->window()->show();
        model->show(Page::performance);
        // Lets the pending layout and first paint happen here, outside the timed loop.
        QApplication::processEvents();
    }
};

void BM_captureMainWindow(benchmark::State &state)
{
    Window w;
    const qreal ratio = static_cast<qreal>(state.range(0));
    QWidget *window = w.controller->window();
    for (auto _ : state) {
        // The bitmap is sized in device pixels, 2480 x 1560 at ratio 2. Setting the ratio
        // afterwards makes the painter work in window coordinates; without it the window would
        // fill just a quarter of that bitmap.
        QPixmap picture(window->size() * ratio);
        picture.setDevicePixelRatio(ratio);
        window->render(&picture);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        benchmark::DoNotOptimize(data.size());
    }
}
BENCHMARK(BM_captureMainWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
