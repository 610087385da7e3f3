#pragma once

#include "platform/Date.h"
#include "ui/shell/ShellParts.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvint {

class Clock;
class LogindWake;
class SettingsStore;
class UpdateController;
class UpdateTransport;
class UpdateWorker;
class UpdatesModel;

// The software updater as the application runs it: the checker on its worker thread, the controller with the boot
// clock scheduler and the desktop's package installer, the model, its settings section, and wake-ups from logind.
class LiveUpdater final : public Updater {
public:
    // Everything the live updater takes from the system, so tests can give their own.
    struct Options {
        std::optional<QString> version;
        std::optional<QString> build;
        QUrl feedURL;
        QString stagingDirectory;
        QString allowedHost;
        QString publicKeyBase64;
        const Clock *clock = nullptr;
        std::function<std::shared_ptr<UpdateTransport>()> makeTransport;
        std::function<void(Date date, std::function<void()> action)> schedule;
        std::function<bool(const QString &package)> open;
        std::function<std::unique_ptr<LogindWake>()> makeWake;

        // The build's values and the system's services.
        static Options standard();
    };

    explicit LiveUpdater(SettingsStore &defaults, Options options = Options::standard());
    ~LiveUpdater() override;

    void live(SettingsOpener showSettings) override;
    void checkForUpdates() override;
    void start() override;

    UpdatesModel *model() const { return m_model.get(); }
    LogindWake *wake() const { return m_wake.get(); }

    // The build text read as a decimal whole number; 0 when absent or not one.
    static qint64 buildNumber(const std::optional<QString> &text);

private:
    SettingsStore &m_defaults;
    Options m_options;
    SettingsOpener m_showSettings;
    std::unique_ptr<UpdateWorker> m_worker;
    std::unique_ptr<UpdateController> m_controller;
    std::unique_ptr<UpdatesModel> m_model;
    std::unique_ptr<LogindWake> m_wake;
};

} // namespace corvint
