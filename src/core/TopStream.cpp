#include "core/TopStream.h"

#include "core/SerialQueue.h"
#include "core/TopStreamAccumulator.h"
#include "platform/ChildProcess.h"

#include <QStringDecoder>
#include <csignal>
#include <mutex>

namespace corvint {

// What queued work needs of the stream. The work holds it, weakly where it must do nothing once the stream is gone.
struct TopStream::Shared {
    explicit Shared(Executor &q) : queue(q) {}

    Executor &queue;
    // Used on the queue only.
    TopStreamAccumulator accumulator;
    Executor::Handle quietFlush;

    mutable std::mutex lock;
    std::shared_ptr<const TopTable> latest = std::make_shared<const TopTable>();

    void publish(TopTable table)
    {
        auto next = std::make_shared<const TopTable>(std::move(table));
        const std::lock_guard guard(lock);
        latest = std::move(next);
    }

    void consume(const QString &text, const std::shared_ptr<Shared> &self)
    {
        for (TopTable &table : accumulator.feed(text))
            publish(std::move(table));
        quietFlush.cancel();
        quietFlush = queue.postAfter(quietTime, [weak = std::weak_ptr<Shared>(self)] {
            if (const auto shared = weak.lock()) {
                if (auto table = shared->accumulator.flush())
                    shared->publish(std::move(*table));
            }
        });
    }
};

TopStream::TopStream(QString program)
    : m_program(std::move(program)),
      m_ownQueue(std::make_unique<SerialQueue>(QStringLiteral("corvint.top"))),
      m_queue(*m_ownQueue),
      m_shared(std::make_shared<Shared>(m_queue))
{}

TopStream::TopStream(QString program, Executor &queue)
    : m_program(std::move(program)), m_queue(queue), m_shared(std::make_shared<Shared>(m_queue))
{}

TopStream::~TopStream()
{
    terminateProcess();
}

QStringList TopStream::arguments(int intervalSeconds)
{
    // Only the energy figure is taken from top; asking for nothing else spares it the processes' stat and memory.
    return {
        QStringLiteral("-l"),     QStringLiteral("0"),        QStringLiteral("-s"), QString::number(intervalSeconds),
        QStringLiteral("-n"),     QStringLiteral("5000"),     QStringLiteral("-o"), QStringLiteral("pid"),
        QStringLiteral("-stats"), QStringLiteral("pid,power")};
}

bool TopStream::isRunning() const
{
    return m_process && m_process->isRunning();
}

void TopStream::start(int interval)
{
    if (isRunning() && m_intervalSeconds == interval)
        return;
    stop();
    m_intervalSeconds = std::max(1, interval);

    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.input = ChildProcess::Input::null;
    options.output = ChildProcess::Output::pipe;
    options.errors = ChildProcess::Errors::null;
    if (!child->start(m_program, arguments(m_intervalSeconds), options))
        return;

    // The decoder keeps a multibyte sequence cut by a chunk boundary for the next chunk.
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    const bool reading =
        child->startReading([weak = std::weak_ptr<Shared>(m_shared), decoder](const QByteArray &bytes) {
            const auto shared = weak.lock();
            if (!shared)
                return;
            QString text = decoder->decode(bytes);
            if (text.isEmpty())
                return;
            shared->queue.post([shared, text = std::move(text)] { shared->consume(text, shared); });
        });
    if (!reading) {
        child->signal(SIGTERM);
        return;
    }
    m_process = std::move(child);
}

void TopStream::stop()
{
    end(false);
}

void TopStream::discard()
{
    end(true);
}

void TopStream::end(bool forgetPublished)
{
    terminateProcess();
    if (forgetPublished)
        m_shared->publish(TopTable());
    // Queued after every chunk of the old child (its reader has stopped), and before any of the next one: a chunk
    // still queued may publish once more before it.
    m_queue.post([weak = std::weak_ptr<Shared>(m_shared), forgetPublished] {
        if (const auto shared = weak.lock()) {
            shared->accumulator = TopStreamAccumulator();
            if (forgetPublished)
                shared->publish(TopTable());
        }
    });
}

void TopStream::terminateProcess()
{
    if (!m_process)
        return;
    m_process->stopReading();
    if (m_process->isRunning())
        m_process->signal(SIGTERM);
    // A child that has not exited yet is reaped in the background once it does, so none is left a zombie.
    m_process.reset();
}

std::shared_ptr<const TopTable> TopStream::latest() const
{
    const std::lock_guard guard(m_shared->lock);
    return m_shared->latest;
}

} // namespace corvint
