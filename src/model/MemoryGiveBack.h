#pragma once

#include "core/ProcessCountFall.h"

#include <QObject>

#include <functional>

namespace corvint {

class AppModel;

// Hands the heap's free pages back to the system once the machine's process count has fallen far: on the tick after
// the fall, by when the pages have let go of what they held for the ended processes. Otherwise the allocator keeps
// what a burst of processes took for as long as the app runs. Also on the tick after a page change, when the page
// left has let go of its pictures and caches.
class MemoryGiveBack : public QObject {
public:
    // `giveBack` empty: the C library's.
    explicit MemoryGiveBack(const AppModel &model, std::function<void()> giveBack = {}, QObject *parent = nullptr);

private:
    void tick();

    const AppModel &m_model;
    std::function<void()> m_giveBack;
    ProcessCountFall m_fall;
    bool m_due = false;
    bool m_pageLeft = false;
};

} // namespace corvint
