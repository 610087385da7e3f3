#include "model/MemoryGiveBack.h"

#include "model/AppModel.h"
#include "proc/HeapRelease.h"

namespace corvint {

MemoryGiveBack::MemoryGiveBack(const AppModel &model, std::function<void()> giveBack, QObject *parent)
    : QObject(parent), m_model(model), m_giveBack(giveBack ? std::move(giveBack) : &HeapRelease::giveBack)
{
    connect(&model, &AppModel::ticks, this, &MemoryGiveBack::tick);
    connect(&model, &AppModel::pageChanged, this, [this] { m_pageLeft = true; });
}

void MemoryGiveBack::tick()
{
    if (m_due || m_pageLeft)
        m_giveBack();
    m_pageLeft = false;
    // The count the user sees: a kept list's while the window is closed and the sampler counts nothing.
    m_due = m_fall.note(m_model.snapshot().system.processCount);
}

} // namespace corvint
