#pragma once

#include "core/ProcessCountFall.h"

#include <QObject>

#include <cstddef>
#include <functional>

namespace corvint {

class AppModel;

// Hands the heap's free pages back to the system once the machine's process count has fallen far and then stopped
// falling: kSettleTicks ticks after the last fall, by when the pages have let go of what they held for the ended
// processes. Otherwise the allocator keeps what a burst of processes took for as long as the app runs. While bursts
// keep coming and going (a build), each takes the pages again at once: giving them back after every burst cost the
// main thread as much as grouping every process. Also on the tick after a page change, when the page left has let go
// of its pictures and caches, and every so many ticks while the heap holds much free room and no fall is settling:
// the holes a burst left between blocks still in use become resident again as later ticks allocate in them and free
// again, and the allocator gives them back only when asked.
class MemoryGiveBack : public QObject {
public:
    // The C library's heap, or a stand-in for it.
    struct Heap {
        std::function<void()> giveBack;
        std::function<std::size_t()> freeBytes;
    };

    // Free room the heap may hold for good: more than a steady count of processes leaves between its ticks.
    static constexpr std::size_t kSteadyFree = 8 * 1024 * 1024;
    // Ticks between looks at the heap's free room.
    static constexpr int kLookEvery = 10;
    // Ticks without another fall after which a fall's memory is given back: longer than a build's bursts are apart.
    static constexpr int kSettleTicks = 10;

    // `heap` with empty members: the C library's.
    explicit MemoryGiveBack(const AppModel &model, Heap heap = {}, QObject *parent = nullptr);

private:
    void tick();

    const AppModel &m_model;
    Heap m_heap;
    ProcessCountFall m_fall;
    int m_settling = 0; // ticks until the last fall's give-back; 0: none is waiting
    bool m_pageLeft = false;
    int m_sinceLook = 0;
};

} // namespace corvint
