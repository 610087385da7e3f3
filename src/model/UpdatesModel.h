#pragma once

#include "updates/UpdateController.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvint {

// The updater as the settings form shows it: the controller's state mirrored, the automatic-check setting, the
// status line, and the commands. Main thread.
class UpdatesModel : public QObject {
    Q_OBJECT
public:
    using State = UpdateController::State;

    explicit UpdatesModel(UpdateController &controller, QObject *parent = nullptr);
    ~UpdatesModel() override;

    static QString toggleTitle();
    // The live model once the updater is built at launch; none before.
    static UpdatesModel *current();
    static void setCurrent(UpdatesModel *model);

    const State &state() const { return m_state; }
    UpdateController &controller() const { return m_controller; }
    bool automatic() const;
    // False for a build that can't take update packages of its own: its updates come from where it was installed.
    bool ownUpdates() const { return m_controller.ownUpdates(); }
    // Stores the setting and announces it; switched on, it also runs the daily step.
    void setAutomatic(bool on);
    QString line() const;
    bool isChecking() const { return m_state.kind == State::Kind::checking; }
    std::optional<QString> readyVersion() const;

    void checkNow(std::function<void()> done = {});
    bool install();
    void start(std::function<void()> done = {});

signals:
    // After the state or the automatic setting changed.
    void changed();
    // After each mirrored assignment of the state, after changed().
    void stateChanged(const corvint::UpdateController::State &state);

private:
    UpdateController &m_controller;
    State m_state;
};

} // namespace corvint
