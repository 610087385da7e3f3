#pragma once

#include "core/Executor.h"

#include <QPointer>

class QObject;

namespace corvint {

// An executor whose tasks run on the thread of a context object through its event loop: the main thread for the
// application object. Deadlines are on the system's clock. Tasks still waiting when the context is destroyed are
// dropped. Posting is safe from any thread.
class MainThreadExecutor final : public Executor {
public:
    explicit MainThreadExecutor(QObject *context);

    // The executor of the application object's thread, made on first use (after the application object).
    static MainThreadExecutor &shared();

    const Clock &clock() const override { return Clock::system(); }
    void post(Task task) override;
    Handle postAt(MonoTime deadline, Task task) override;

private:
    QPointer<QObject> m_context;
};

} // namespace corvint
