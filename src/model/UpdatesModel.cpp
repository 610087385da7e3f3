/*
 * Mirrors the update controller's state for the settings form and passes its commands on. The
 * controller's stateChanged updates the copy first and then the model's own signals go out, so
 * listeners already read the new state. The automatic setting isn't copied: it is read from the
 * controller each time.
 */
#include "model/UpdatesModel.h"

#include <QPointer>

namespace corvint {

namespace {

// The QPointer turns null when the model is destroyed, so current() then gives null, not a
// dangling pointer.
QPointer<UpdatesModel> &currentModel()
{
    static QPointer<UpdatesModel> model;
    return model;
}

} // namespace

UpdatesModel::UpdatesModel(UpdateController &controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_state(controller.state())
{
    connect(&m_controller, &UpdateController::stateChanged, this, [this](const State &state) {
        m_state = state;
        // A listener to changed() may end the model.
        const QPointer<UpdatesModel> self(this);
        emit changed();
        if (self)
            emit stateChanged(state);
    });
}

UpdatesModel::~UpdatesModel() = default;

QString UpdatesModel::toggleTitle()
{
    return QStringLiteral("Check for updates once a day");
}

UpdatesModel *UpdatesModel::current()
{
    return currentModel().data();
}

void UpdatesModel::setCurrent(UpdatesModel *model)
{
    currentModel() = model;
}

bool UpdatesModel::automatic() const
{
    return m_controller.automaticChecks();
}

void UpdatesModel::setAutomatic(bool on)
{
    m_controller.setAutomaticChecks(on);
    emit changed();
    if (on)
        m_controller.start();
}

QString UpdatesModel::line() const
{
    // The order matters: a copy without its own updates says so whatever the state, and the
    // automatic setting shows only while idle.
    if (!m_controller.ownUpdates())
        return QStringLiteral("This copy gets its updates from where it was installed, such as the package manager.");
    if (m_state.kind != State::Kind::idle)
        return m_state.statusText();
    return automatic() ? QStringLiteral("Next check within a day.")
                       : QStringLiteral("Off. Click Check now to look for an update.");
}

std::optional<QString> UpdatesModel::readyVersion() const
{
    // A version held in another state isn't reported, since it can't be installed yet.
    if (m_state.kind != State::Kind::ready)
        return std::nullopt;
    return m_state.version;
}

void UpdatesModel::checkNow(std::function<void()> done)
{
    m_controller.checkNow(std::move(done));
}

bool UpdatesModel::install()
{
    return m_controller.install();
}

void UpdatesModel::start(std::function<void()> done)
{
    m_controller.start(std::move(done));
}

} // namespace corvint
