#pragma once

#include "core/Executor.h"
#include "core/TopRow.h"
#include "platform/HelperPrograms.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace corvint {

class ChildProcess;
class SerialQueue;

// Keeps one top helper running while the sampler works at full detail, parses its text on the queue "corvint.top"
// and publishes the latest complete table for the sampler's tick. start() and stop() belong to the sampler's queue;
// latest() may be called from any thread.
class TopStream {
public:
    // A table still open this long after the last text from the child is taken as complete.
    static constexpr std::chrono::milliseconds quietTime{150};

    explicit TopStream(QString program = HelperPrograms::top());
    // Parsing runs on `queue` instead of a queue of its own; the queue must outlive the work the stream posts to it.
    TopStream(QString program, Executor &queue);
    ~TopStream();

    TopStream(const TopStream &) = delete;
    TopStream &operator=(const TopStream &) = delete;

    // Makes sure a child runs that samples every `interval` seconds: keeps a running child with this interval,
    // otherwise replaces it. A child that can't be launched leaves the stream idle until the next call.
    void start(int interval);
    // Ends the child and forgets the partial table; the published one stays.
    void stop();
    // Ends the child and forgets its tables, the published one too: latest() is empty until a new child's second
    // sample. For a pause long enough that the last table would pass for a current one afterwards.
    void discard();

    // The last published table, never null: empty before the first one, and kept after the child ends.
    std::shared_ptr<const TopTable> latest() const;

    int intervalSeconds() const { return m_intervalSeconds; }
    bool isRunning() const;

    // The helper's arguments for an interval: "-l 0 -s <n> -n 5000 -o pid -stats pid,power".
    static QStringList arguments(int intervalSeconds);

private:
    struct Shared;

    void terminateProcess();
    void end(bool forgetPublished);

    QString m_program;
    std::unique_ptr<SerialQueue> m_ownQueue;
    Executor &m_queue;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<ChildProcess> m_process;
    int m_intervalSeconds = 2;
};

} // namespace corvint
