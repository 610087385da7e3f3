#pragma once

#include "proc/DescriptorLimit.h"

#include <sys/resource.h>

namespace corvint::test {

// Gives the test process its descriptor limits back as they were when it leaves scope, whatever the test set.
class DescriptorLimitGuard {
public:
    DescriptorLimitGuard() { ::getrlimit(RLIMIT_NOFILE, &m_before); }
    ~DescriptorLimitGuard() { ::setrlimit(RLIMIT_NOFILE, &m_before); }
    DescriptorLimitGuard(const DescriptorLimitGuard &) = delete;
    DescriptorLimitGuard &operator=(const DescriptorLimitGuard &) = delete;

    rlim_t hard() const { return m_before.rlim_max; }
    static rlim_t soft()
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        return limit.rlim_cur;
    }
    // False when the system refuses it.
    bool setSoft(rlim_t soft) const
    {
        const rlimit limit{soft, m_before.rlim_max};
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    // Gives this process the soft limit `given` and raises it as the app does at its start: the raised limit, or 0
    // where the system refused the first.
    rlim_t giveAndRaise(rlim_t given) const { return setSoft(given) ? DescriptorLimit::raise(given * 2) : 0; }

private:
    rlimit m_before{};
};

} // namespace corvint::test
