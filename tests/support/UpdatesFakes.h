#pragma once

// A controller whose check the test completes, on a manual clock and a recording scheduler, with a settings file in
// a temporary folder; and the model over it.

#include "core/ManualClock.h"
#include "model/UpdatesModel.h"
#include "platform/SettingsStore.h"
#include "updates/UpdateController.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace corvint::test {

struct FakeUpdater {
    explicit FakeUpdater(bool ownUpdates = true)
    {
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("settings.json")));
        UpdateController::Operations ops;
        ops.check = [this](std::function<void(UpdateResult)> done) {
            ++checks;
            pending = std::move(done);
        };
        ops.clock = &clock;
        ops.schedule = [this](Date date, std::function<void()> action) { scheduled.push_back({date, action}); };
        ops.open = [this](const QString &package) {
            opened.push_back(package);
            return true;
        };
        ops.verify = [](const QString &, const AppcastItem &) { return true; };
        ops.ownUpdates = ownUpdates;
        controller = std::make_unique<UpdateController>(std::move(ops), *store);
        model = std::make_unique<UpdatesModel>(*controller);
    }

    void finish(UpdateResult result)
    {
        ASSERT_TRUE(pending) << "no check is running";
        std::exchange(pending, nullptr)(std::move(result));
    }

    static UpdateResult ready(const QString &version)
    {
        AppcastItem item;
        item.build = 20;
        item.shortVersion = version;
        return UpdateResult::ready(item, QStringLiteral("/tmp/Corvint-%1.deb").arg(version));
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    ManualClock clock{1'800'000'000};
    int checks = 0;
    std::function<void(UpdateResult)> pending;
    std::vector<std::pair<Date, std::function<void()>>> scheduled;
    std::vector<QString> opened;
    std::unique_ptr<UpdateController> controller;
    std::unique_ptr<UpdatesModel> model;
};

} // namespace corvint::test
