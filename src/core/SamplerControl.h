#pragma once

#include "core/Snapshot.h"
#include "core/SnapshotListener.h"

namespace corvint {

// What the application model needs of the sampler, and all it uses: start and stop the ticks, ask for one extra
// tick, and receive each tick's snapshot. The Sampler implements it; tests drive the model with a fake that records
// the calls.
//
// Every call is made on the main thread and returns at once; the sampling itself runs elsewhere.
class SamplerControl {
public:
    // system: machine-wide figures only; full: processes, apps and hang state too.
    enum class Detail { system, full };

    virtual ~SamplerControl() = default;

    // (Re)starts the ticks: one at once, then one every `interval` seconds (> 0), at the given detail. Every call
    // starts over, even with the same arguments.
    virtual void start(double interval, Detail detail) = 0;
    // Stops the ticks and forgets per-process state, so the next full tick starts warming again.
    virtual void stop() = 0;
    // One extra tick as soon as possible, whether or not the ticks run; the schedule is left alone.
    virtual void refreshNow() = 0;
    // Whether system-detail ticks count the processes (they do until told otherwise). A model that keeps showing its
    // last full list's count turns it off: listing the kernel's process table every tick would be work thrown away.
    virtual void setCountsProcesses(bool counts) = 0;

    // The per-process figures that cost work of their own each tick: the network rates and totals and the power figure,
    // which come from helper programs, the priority of processes that have not run, which another process may change,
    // and the memory of processes that have not run, which the kernel may take pages from. All are wanted until told
    // otherwise.
    struct Figures {
        bool network = true;
        bool power = true;
        bool priority = true;
        bool memory = true;

        bool operator==(const Figures &) const = default;
    };
    // Which of them something on screen shows. One that isn't is not gathered and reads 0 meanwhile (a priority: as
    // last read; an idle process's memory: read again less often); wanted again, the network totals come with the next
    // tick and the rates a tick later, power from its helper's second sample on, as at the start, every priority with
    // the next tick, and every idle process's memory within the usual few ticks.
    virtual void setWantedFigures(Figures figures) = 0;

    // Who takes each tick's snapshot, on the main thread; none: the snapshots are dropped. Set on the main thread,
    // normally once, before start().
    void setListener(SnapshotListener *listener) { m_listener = listener; }
    SnapshotListener *listener() const { return m_listener; }

protected:
    // Hands a tick's snapshot to the listener, if there is one.
    void publish(Snapshot snapshot) const
    {
        if (m_listener)
            m_listener->takeSnapshot(std::move(snapshot));
    }

private:
    SnapshotListener *m_listener = nullptr;
};

} // namespace corvint
