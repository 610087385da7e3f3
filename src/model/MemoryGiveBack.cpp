#include "model/MemoryGiveBack.h"

#include "model/AppModel.h"
#include "proc/HeapRelease.h"

namespace corvint {

MemoryGiveBack::MemoryGiveBack(const AppModel &model, Heap heap, QObject *parent)
    : QObject(parent), m_model(model), m_heap(std::move(heap))
{
    if (!m_heap.giveBack)
        m_heap.giveBack = &HeapRelease::giveBack;
    if (!m_heap.freeBytes)
        m_heap.freeBytes = &HeapRelease::freeBytes;
    connect(&model, &AppModel::ticks, this, &MemoryGiveBack::tick);
    connect(&model, &AppModel::pageChanged, this, [this] { m_pageLeft = true; });
}

void MemoryGiveBack::tick()
{
    bool now = m_pageLeft;
    if (m_settling > 0) {
        now = --m_settling == 0 || now;
    } else if (!now && ++m_sinceLook >= kLookEvery) {
        // Reading the free room walks the arenas' free lists: not every tick.
        m_sinceLook = 0;
        now = m_heap.freeBytes() > kSteadyFree;
    }
    if (now) {
        m_heap.giveBack();
        m_sinceLook = 0;
    }
    m_pageLeft = false;
    // The count the user sees: a kept list's while the window is closed and the sampler counts nothing.
    if (m_fall.note(m_model.snapshot().system.processCount))
        m_settling = kSettleTicks;
}

} // namespace corvint
