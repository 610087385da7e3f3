#pragma once

#include "updates/UpdateChecker.h"
#include "updates/UpdateResult.h"

#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace corvint {

// The thread "corvint.updates" with its own event loop, on which checks run: the transport and its network manager
// are made there, and staged files are read, verified and written there.
class UpdateWorker {
public:
    // Called on the worker thread before the first check; the checker it makes lives and dies there.
    using CheckerFactory = std::function<std::unique_ptr<UpdateChecker>()>;

    explicit UpdateWorker(CheckerFactory makeChecker);
    ~UpdateWorker();

    UpdateWorker(const UpdateWorker &) = delete;
    UpdateWorker &operator=(const UpdateWorker &) = delete;

    // Runs one check on the worker thread; done runs on the context's thread, and not at all once it has gone.
    void check(QObject *context, std::function<void(UpdateResult)> done);

    QThread *thread() const { return m_thread.get(); }

private:
    std::unique_ptr<QThread> m_thread;
    // Lives on the worker thread: work is posted to it.
    std::unique_ptr<QObject> m_home;
    // Lives on the thread that made the worker: results come back through it, and it outlives the worker thread.
    std::unique_ptr<QObject> m_return;
    CheckerFactory m_makeChecker;
    std::unique_ptr<UpdateChecker> m_checker;
};

} // namespace corvint
