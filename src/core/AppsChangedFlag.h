#pragma once

#include <mutex>

namespace corvint {

// Raised when an application launches or quits, on whatever thread reports it; taken by the sampler's apps stage.
// It starts raised, so the first full-detail tick reads the applications.
class AppsChangedFlag {
public:
    void raise()
    {
        const std::lock_guard guard(m_lock);
        m_changed = true;
    }

    // Whether it was raised; lowered afterwards.
    bool take()
    {
        const std::lock_guard guard(m_lock);
        const bool was = m_changed;
        m_changed = false;
        return was;
    }

private:
    std::mutex m_lock;
    bool m_changed = true;
};

} // namespace corvint
