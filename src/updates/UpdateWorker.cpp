#include "updates/UpdateWorker.h"

#include "platform/MainQueue.h"

#include <QPointer>
#include <QThread>

namespace corvint {

UpdateWorker::UpdateWorker(CheckerFactory makeChecker)
    : m_thread(std::make_unique<QThread>()),
      m_home(std::make_unique<QObject>()),
      m_return(std::make_unique<QObject>()),
      m_makeChecker(std::move(makeChecker))
{
    m_thread->setObjectName(QStringLiteral("corvint.updates"));
    m_home->moveToThread(m_thread.get());
    m_thread->start();
}

UpdateWorker::~UpdateWorker()
{
    // The checker's network manager belongs to the worker thread and is destroyed there.
    QMetaObject::invokeMethod(
        m_home.get(), [this] { m_checker.reset(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void UpdateWorker::check(QObject *context, std::function<void(UpdateResult)> done)
{
    // Whether the context is alive is asked on its own thread, never across threads.
    QPointer<QObject> target(context);
    QObject *back = m_return.get();
    MainQueue::post(m_home.get(), [this, back, target, done = std::move(done)] {
        if (!m_checker && m_makeChecker)
            m_checker = m_makeChecker();
        auto deliver = [back, target, done](UpdateResult result) {
            MainQueue::post(back, [target, done, result] {
                if (target)
                    done(result);
            });
        };
        if (!m_checker)
            return deliver(UpdateResult::failed(UpdateChecker::generalFailure()));
        m_checker->check(deliver);
    });
}

} // namespace corvint
