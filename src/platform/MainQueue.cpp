#include "platform/MainQueue.h"

#include <QThread>
#include <QTimer>

namespace corvint::MainQueue {

void post(QObject *context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void postAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)
{
    const int ms = int(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
    if (QThread::currentThread() == context->thread()) {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fn));
        return;
    }
    // A timer must be started on a thread with an event loop; the context's thread has one, this one may not.
    post(context, [ms, context, fn = std::move(fn)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fn));
    });
}

} // namespace corvint::MainQueue
