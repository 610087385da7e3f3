// The Services page's rebuild() with 800 services, with and without a search (offscreen, sorted by name, every
// column shown but Last exit), and where a systemd runs, one load of the real services list through the
// service-manager tool, with the CPU time of the tool and what it ran.
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "core/ServicesLoader.h"
#include "model/AppModel.h"
#include "platform/SettingsStore.h"
#include "ui/pages/ServicesPage.h"
#include "ui/shell/MessageBoxDialogs.h"
#include "ui/table/GridTableController.h"

#include "QuietModel.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>

using namespace corvint;
using bench::ensureApplication;

namespace {

// A desktop's mix: a third running, a quarter with a program in an install folder, the rest in bin folders or none.
std::vector<ServiceItem> services(int count)
{
    std::vector<ServiceItem> out;
    for (int i = 0; i < count; ++i) {
        ServiceItem s;
        s.label = QStringLiteral("unit-%1-%2.service").arg(i % 37).arg(i);
        s.domain = i % 3 == 0 ? ServiceItem::Domain::user : ServiceItem::Domain::system;
        if (i % 3 == 1)
            s.pid = 1000 + i;
        s.lastExit = i % 5 == 0 ? std::optional<QString>(QStringLiteral("1")) : std::nullopt;
        if (i % 4 == 0)
            s.program = QStringLiteral("/usr/lib/vendor%1/bin/daemon%2").arg(i % 11).arg(i);
        else if (i % 4 != 3)
            s.program = QStringLiteral("/usr/sbin/daemon%1").arg(i);
        s.plistPath = QStringLiteral("/usr/lib/systemd/system/") + s.label;
        s.isApple = i % 2 == 0;
        out.push_back(std::move(s));
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ServicesPage> page;

    explicit Fixture(int count)
    {
        ensureApplication();
        setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData(), 1);
        AppModel::Services parts;
        parts.sampler = std::make_unique<bench::StillSampler>();
        parts.defaults = std::make_unique<SettingsStore>(dir.filePath("settings.json"));
        parts.dialogs = std::make_unique<MessageBoxDialogs>();
        parts.timers = std::make_unique<ManualExecutor>(clock);
        model = std::make_unique<AppModel>(std::move(parts));
        page = std::make_unique<ServicesPage>(*model, ServicesPage::Commands{});
        QWidget *view = page->view();
        view->resize(1180, 740);
        view->show();
        page->grid().setFadesRows(false);
        model->setServices(services(count));
    }
};

// Each iteration rebuilds from a list the page has not shown yet, as after a load.
void BM_rebuild(benchmark::State &state, const QString &search)
{
    Fixture f(int(state.range(0)));
    f.page->searchChanged(search);
    std::vector<ServiceItem> a = services(int(state.range(0)));
    std::vector<ServiceItem> b = a;
    for (ServiceItem &s : b)
        s.pid = s.pid ? std::nullopt : std::optional<std::int32_t>(42);
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ServiceItem> list = flip ? a : b;
        flip = !flip;
        state.ResumeTiming();
        // Publishing the list rebuilds the page through its subscription, as a finished load does.
        f.model->setServices(std::move(list));
    }
    state.counters["rows"] = double(f.page->grid().roots().size());
}
BENCHMARK_CAPTURE(BM_rebuild, noSearch, QString())->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rebuild, search, QStringLiteral("vendor3"))->Arg(800)->Unit(benchmark::kMillisecond);

double childCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The live list: the unit index of this machine and both domains through the built tool.
void BM_liveLoad(benchmark::State &state)
{
    ServicesLoader::Environment env = ServicesLoader::Environment::live();
    if (env.tool.isEmpty() || !QFileInfo(env.tool).isExecutable())
        env.tool = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-launchctl");
    const Shell::RunResult probe =
        Shell::run(env.tool, {QStringLiteral("print"), QStringLiteral("system")}, ServicesLoader::kTimeout, true);
    if (probe.status != 0) {
        state.SkipWithError("no systemd to ask here");
        return;
    }
    std::size_t count = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = childCpuSeconds();
        count = ServicesLoader::load(env).services.size();
        cpu += childCpuSeconds() - before;
    }
    state.counters["services"] = double(count);
    state.counters["tool_cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_liveLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
