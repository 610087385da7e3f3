#pragma once

#include "platform/Date.h"
#include "updates/AppcastItem.h"
#include "updates/UpdateResult.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvint {

class Clock;
class SettingsStore;

// The updater's state as the user sees it, and when checks happen: once a day by itself while automatic checks are
// on, or at once when asked; at most one check at a time. Every outside effect is handed in, so tests run it with a
// manual clock, a recording scheduler and a check they complete. Main thread only.
class UpdateController : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { ready, failed, idle, checking, upToDate };
        Kind kind = Kind::idle;
        // ready: the version and its staged package.
        QString version;
        QString package;
        // failed: the message.
        QString message;

        static State ready(QString version, QString package) { return {Kind::ready, version, package, {}}; }
        static State failed(QString message) { return {Kind::failed, {}, {}, message}; }
        static State idle() { return {}; }
        static State checking() { return {Kind::checking, {}, {}, {}}; }
        static State upToDate() { return {Kind::upToDate, {}, {}, {}}; }

        QString statusText() const;
        friend bool operator==(const State &, const State &) = default;
    };

    struct Operations {
        // One complete check; calls its completion once, on the main thread.
        std::function<void(std::function<void(UpdateResult)>)> check;
        const Clock *clock = nullptr;
        // Runs the action once on the main thread at that date; for a date not in the future, at the next turn.
        std::function<void(Date date, std::function<void()> action)> schedule;
        // Hands the package to the desktop's package installer; whether it took it.
        std::function<bool(const QString &package)> open;
        // Whether the package on disk is still the item's.
        std::function<bool(const QString &package, const AppcastItem &item)> verify;
        // False for a build without the key that signs update packages: it could take none, so it never checks and
        // leaves its updates to where it was installed (the package manager).
        bool ownUpdates = true;
    };

    static constexpr double interval = 86'400;

    UpdateController(Operations operations, SettingsStore &defaults, QObject *parent = nullptr);
    ~UpdateController() override;

    const State &state() const { return m_state; }

    // "updatesAutomatic": on unless stored as the Boolean false; always off without own updates. Setting it starts
    // and stops nothing.
    bool automaticChecks() const;
    bool ownUpdates() const { return m_ops.ownUpdates; }
    void setAutomaticChecks(bool on);

    // The daily step: at launch, after a wake, when automatic checks are switched on, and when an armed day ends.
    // Without own updates it does nothing.
    void start(std::function<void()> done = {});
    // A check now, or joining the one that runs; done is called when it ends. Without own updates no check runs
    // and done is called at once.
    void checkNow(std::function<void()> done = {});
    // Verifies the ready package again and opens it; false when nothing is ready or it could not be opened.
    bool install();

signals:
    // After every assignment of the state, equal ones included.
    void stateChanged(const corvint::UpdateController::State &state);

private:
    void setState(State state);
    void arm(Date from);
    void runCheck();
    void finishCheck(const UpdateResult &result);
    std::optional<Date> checkedAt() const;

    Operations m_ops;
    SettingsStore &m_defaults;
    State m_state;
    bool m_armed = false;
    bool m_running = false;
    std::vector<std::function<void()>> m_waiters;
    std::optional<AppcastItem> m_readyItem;
};

} // namespace corvint
