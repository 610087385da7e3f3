#pragma once

// An AppModel on fakes: a sampler that records its calls, dialogs that answer from a script, a settings file in a
// temporary folder (XDG_CONFIG_HOME points there too), a manual executor and clock for its timers, fake process
// actions, throttle and priority, a registry of its own, a frontmost pid and playing pids the test sets, and fake
// startup and services engines that run on the real thread pool.

#include "support/ModelFakes.h"
#include "support/Patience.h"

#include "core/EfficiencyRegistry.h"
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "model/AppModel.h"
#include "model/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvint::test {

// The model's private state that a session builds up over time, set directly by tests that start from it.
struct AppModelAccess {
    static std::map<std::int32_t, Date> &quitRequested(AppModel &m) { return m.quitRequested; }
    static std::set<std::int32_t> &userSuspended(AppModel &m) { return m.userSuspended; }
    // The intake's results, for tests that need groups the grouper would not make from a snapshot.
    // The list is replaced by a copy of itself, as a new snapshot would replace it, so the rows a page holds from
    // the old one stay as they were while the test changes the new one.
    static std::vector<ProcessGroup> &groups(AppModel &m)
    {
        auto fresh = std::make_shared<std::vector<ProcessGroup>>(*m.m_groups);
        std::vector<ProcessGroup> &list = *fresh;
        m.m_groups = std::move(fresh);
        return list;
    }
    // Replaced by a copy of itself for the same reason.
    static Snapshot &snapshot(AppModel &m)
    {
        m.m_snapshot = std::make_shared<Snapshot>(*m.m_snapshot);
        return *m.m_snapshot;
    }
    static Histories &history(AppModel &m) { return m.m_history; }
    // Whether anything listens to the model's news that a menu-bar setting took effect.
    static bool menuBarHeard(const AppModel &m)
    {
        return m.isSignalConnected(QMetaMethod::fromSignal(&AppModel::menuBarSettingApplied));
    }
};

class FakeSampler final : public SamplerControl {
public:
    struct Call {
        enum Kind { start, stop, refreshNow } kind;
        double interval = 0;
        Detail detail = Detail::full;

        bool operator==(const Call &) const = default;
    };

    static Call started(double interval, Detail detail) { return {Call::start, interval, detail}; }
    static Call stopped() { return {Call::stop, 0, Detail::full}; }

    void start(double interval, Detail detail) override { calls.push_back(started(interval, detail)); }
    void stop() override { calls.push_back(stopped()); }
    void refreshNow() override { calls.push_back({Call::refreshNow, 0, Detail::full}); }
    void setCountsProcesses(bool counts) override { countsProcesses = counts; }
    void setWantedFigures(Figures figures) override { toldFigures.push_back(figures); }

    // Hands a snapshot to the model as a tick would.
    void deliver(Snapshot snapshot) const
    {
        ASSERT_TRUE(listener()) << "the model takes the sampler's snapshots";
        publish(std::move(snapshot));
    }

    std::vector<Call> calls;
    bool countsProcesses = true;
    // Every setWantedFigures() call, oldest first.
    std::vector<Figures> toldFigures;
    // What the sampler was last told; every figure before the first call.
    Figures wanted() const { return toldFigures.empty() ? Figures() : toldFigures.back(); }
};

inline std::ostream &operator<<(std::ostream &out, const FakeSampler::Call &call)
{
    switch (call.kind) {
    case FakeSampler::Call::start:
        return out << "start(" << call.interval << ", "
                   << (call.detail == SamplerControl::Detail::full ? "full" : "system") << ")";
    case FakeSampler::Call::stop:
        return out << "stop()";
    case FakeSampler::Call::refreshNow:
        return out << "refreshNow()";
    }
    return out;
}

class FakeDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind; // "inform", "warn" or "confirm"
        QString title;
        QString text;
        QString button;
        bool destructive = false;
    };

    void inform(const QString &title, const QString &text) override
    {
        shown.push_back({"inform", title, text, {}, false});
    }
    void warn(const QString &title, const QString &text) override { shown.push_back({"warn", title, text, {}, false}); }
    bool confirm(const QString &title, const QString &text, const QString &button, bool destructive) override
    {
        shown.push_back({"confirm", title, text, button, destructive});
        EXPECT_FALSE(answers.empty()) << "a confirmation nobody scripted: " << title.toStdString();
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<Shown> shown;
    std::deque<bool> answers;
};

class ModelFixture : public ::testing::Test {
protected:
    ModelFixture()
    {
        if (const char *v = std::getenv("XDG_CONFIG_HOME"))
            m_savedXdg = v;
        setenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()).constData(), 1);
    }

    ~ModelFixture() override
    {
        model.reset();
        if (m_savedXdg)
            setenv("XDG_CONFIG_HOME", m_savedXdg->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    // The settings file, made before the model reads it.
    QString settingsPath() const { return SettingsStore::standardPath(QStringLiteral("test")); }

    void writeSettings(const QByteArray &json) const
    {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    AppModel &makeModel()
    {
        auto fakeSampler = std::make_unique<FakeSampler>();
        auto fakeDialogs = std::make_unique<FakeDialogs>();
        auto manual = std::make_unique<ManualExecutor>(clock);
        auto fakeActions = std::make_unique<FakeActions>();
        auto fakeThrottle = std::make_unique<FakeThrottle>();
        auto fakePriority = std::make_unique<FakePriority>();
        sampler = fakeSampler.get();
        dialogs = fakeDialogs.get();
        timers = manual.get();
        actions = fakeActions.get();
        throttle = fakeThrottle.get();
        priority = fakePriority.get();
        AppModel::Services services;
        services.sampler = std::move(fakeSampler);
        services.defaults = std::make_unique<SettingsStore>(settingsPath());
        services.dialogs = std::move(fakeDialogs);
        services.timers = std::move(manual);
        services.actions = std::move(fakeActions);
        services.throttle = std::move(fakeThrottle);
        services.priority = std::move(fakePriority);
        services.registry = &registry;
        services.frontmostPid = [this] {
            ++frontAsked;
            return front;
        };
        services.pidsPlaying = [this] {
            ++playingAsked;
            return playing;
        };
        services.startup = startup;
        services.servicesLoader = servicesEngine ? servicesEngine : servicesLoader;
        model = std::make_unique<AppModel>(std::move(services));
        return *model;
    }

    // Runs the model's due main-thread work until the condition holds, while the background work it waits for runs;
    // false once the test's patience has run out without it.
    bool settle(const std::function<bool()> &condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            timers->runDue();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A fresh store on the same file, to see what the model wrote.
    std::optional<QVariant> stored(const QString &key) const { return SettingsStore(settingsPath()).object(key); }

private:
    QTemporaryDir m_config;
    std::optional<std::string> m_savedXdg;

protected:
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    FakeSampler *sampler = nullptr;
    FakeDialogs *dialogs = nullptr;
    ManualExecutor *timers = nullptr;
    FakeActions *actions = nullptr;
    FakeThrottle *throttle = nullptr;
    FakePriority *priority = nullptr;
    EfficiencyRegistry registry;
    std::optional<std::int32_t> front;
    std::set<std::int32_t> playing;
    int frontAsked = 0;
    int playingAsked = 0;
    std::shared_ptr<FakeStartup> startup = std::make_shared<FakeStartup>();
    std::shared_ptr<FakeServices> servicesLoader = std::make_shared<FakeServices>();
    // When set before makeModel(), the model's services engine in place of the fake.
    std::shared_ptr<ServicesBackend> servicesEngine;
};

} // namespace corvint::test

namespace corvint {

inline std::ostream &operator<<(std::ostream &out, const SamplerControl::Figures &figures)
{
    return out << "{network " << figures.network << ", power " << figures.power << ", priority " << figures.priority
               << "}";
}

} // namespace corvint
