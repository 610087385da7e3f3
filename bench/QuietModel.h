#pragma once

// What the model and page benchmarks share: an application on the offscreen platform, and a model whose sampler
// never runs (the benchmark hands it snapshots), with private settings and a clock that moves only when told.
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "model/AppModel.h"
#include "platform/SettingsStore.h"
#include "ui/shell/MessageBoxDialogs.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace corvint::bench {

// Made once, for the whole run; before any widget.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "corvint_bench";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
    }
}

class StillSampler final : public SamplerControl {
public:
    void start(double, Detail) override {}
    void stop() override {}
    void refreshNow() override {}
    void setCountsProcesses(bool) override {}
    void setWantedFigures(Figures) override {}
    // Hands a snapshot to the model as a tick would.
    void deliver(Snapshot snapshot) const { publish(std::move(snapshot)); }
};

struct QuietModel {
    QTemporaryDir dir;
    ManualClock clock;
    StillSampler *sampler = nullptr;
    std::unique_ptr<AppModel> model;

    QuietModel()
    {
        ensureApplication();
        auto still = std::make_unique<StillSampler>();
        sampler = still.get();
        AppModel::Services services;
        services.sampler = std::move(still);
        services.defaults = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("settings.json")));
        services.dialogs = std::make_unique<MessageBoxDialogs>();
        services.timers = std::make_unique<ManualExecutor>(clock);
        model = std::make_unique<AppModel>(std::move(services));
    }
};

} // namespace corvint::bench
