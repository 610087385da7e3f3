/*
 * Decides when update checks run and turns each result into the state the user sees. start() notes
 * a first date, begins a check that is due, or arms a wake-up that calls start() again. A check
 * goes through checkNow(), which lets one run at a time, to runCheck() and back into
 * finishCheck(), which stores the date, sets the state and calls the waiting callbacks. install()
 * takes only a package that a check left ready.
 */
#include "updates/UpdateController.h"

#include "core/Clock.h"
#include "core/Product.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace corvint {

QString UpdateController::State::statusText() const
{
    switch (kind) {
    case Kind::ready:
        return QStringLiteral("Version %1 is ready to install.").arg(version);
    case Kind::failed:
        return message;
    case Kind::idle:
        return QStringLiteral("%1 checks for updates once a day.").arg(Product::name());
    case Kind::checking:
        return QStringLiteral("Checking for updates");
    case Kind::upToDate:
        return QStringLiteral("%1 is up to date.").arg(Product::name());
    }
    return {};
}

UpdateController::UpdateController(Operations operations, SettingsStore &defaults, QObject *parent)
    : QObject(parent), m_ops(std::move(operations)), m_defaults(defaults)
{}

UpdateController::~UpdateController() = default;

bool UpdateController::automaticChecks() const
{
    return m_ops.ownUpdates && m_defaults.strictBool(SettingsKeys::updatesAutomatic).value_or(true);
}

void UpdateController::setAutomaticChecks(bool on)
{
    m_defaults.set(SettingsKeys::updatesAutomatic, on);
}

std::optional<Date> UpdateController::checkedAt() const
{
    const std::optional<QVariant> stored = m_defaults.object(SettingsKeys::updatesCheckedAt);
    if (!stored)
        return std::nullopt;
    switch (stored->typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const double seconds = stored->toDouble();
        return std::isfinite(seconds) ? std::optional<Date>(seconds) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void UpdateController::setState(State state)
{
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void UpdateController::arm(Date from)
{
    // A pending wake-up is not moved. Armed for hour 24, with a check by hand at hour 20, it still
    // fires at 24; start() then finds 4 hours gone and arms for hour 44.
    if (m_armed)
        return;
    m_armed = true;
    QPointer<UpdateController> self(this);
    m_ops.schedule(from + interval, [self] {
        if (!self)
            return;
        // Cleared before start(), whose own arm() would otherwise return without scheduling and
        // end the daily chain.
        self->m_armed = false;
        self->start();
    });
}

void UpdateController::start(std::function<void()> done)
{
    if (!m_ops.ownUpdates) {
        if (done)
            done();
        return;
    }
    const Date now = m_ops.clock->wall();
    const std::optional<Date> stored = checkedAt();
    if (!stored) {
        // The first start only notes the time, so the first automatic check comes a day later.
        m_defaults.set(SettingsKeys::updatesCheckedAt, now);
        arm(m_ops.clock->wall());
    } else if (automaticChecks()) {
        // A date ahead of the clock (one that was once set far ahead) counts as now, or it would hold checks off for
        // as long.
        const Date last = std::min(*stored, now);
        if (now - last >= interval) {
            checkNow(std::move(done));
            return;
        }
        arm(last);
    }
    if (done)
        done();
}

void UpdateController::checkNow(std::function<void()> done)
{
    if (!m_ops.ownUpdates) {
        if (done)
            done();
        return;
    }
    // Queued before the test for a running check, so a caller that joins one is still called when
    // it ends.
    if (done)
        m_waiters.push_back(std::move(done));
    if (m_running)
        return;
    m_running = true;
    runCheck();
}

void UpdateController::runCheck()
{
    setState(State::checking());
    QPointer<UpdateController> self(this);
    m_ops.check([self](UpdateResult result) {
        if (self)
            self->finishCheck(result);
    });
}

void UpdateController::finishCheck(const UpdateResult &result)
{
    // Stored whatever the result, so a failed check also waits a day before the next automatic
    // one.
    m_defaults.set(SettingsKeys::updatesCheckedAt, m_ops.clock->wall());
    switch (result.kind) {
    case UpdateResult::Kind::ready:
        m_readyItem = result.item;
        setState(State::ready(result.item.shortVersion, result.package));
        break;
    case UpdateResult::Kind::failed:
        m_readyItem.reset();
        setState(State::failed(result.message));
        break;
    case UpdateResult::Kind::upToDate:
        m_readyItem.reset();
        setState(State::upToDate());
        break;
    }
    if (automaticChecks())
        arm(m_ops.clock->wall());

    // Cleared, and the waiters moved out, before the first is called: a waiter may call checkNow()
    // again, which then starts a new check and fills a new list, not the one being walked.
    m_running = false;
    const std::vector<std::function<void()>> waiters = std::exchange(m_waiters, {});
    for (const std::function<void()> &waiter : waiters)
        waiter();
}

bool UpdateController::install()
{
    if (m_state.kind != State::Kind::ready || !m_readyItem)
        return false;
    const QString package = m_state.package;
    if (m_ops.verify(package, *m_readyItem)) {
        if (m_ops.open(package))
            return true;
        // Without the item, install() returns false until another check ends ready.
        m_readyItem.reset();
        setState(State::failed(QStringLiteral("%1 could not open the update in your package installer. It is in %2.")
                                   .arg(Product::name(), QFileInfo(package).absolutePath())));
        return false;
    }
    m_readyItem.reset();
    setState(State::failed(
        QStringLiteral("The update changed after %1 checked it, so %1 did not open it.").arg(Product::name())));
    return false;
}

} // namespace corvint
