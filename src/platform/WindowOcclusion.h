#pragma once

#include <QObject>

#include <cstdint>

namespace corvint {

// Whether a top-level window of ours is hidden behind other windows, so that nothing of it can be seen.
class WindowOcclusion : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowOcclusion() override = default;

    // Follows this native window from now on, forgetting the one before (0: none). Call it before the window is
    // mapped, so that its first report isn't missed.
    virtual void watch(std::uintptr_t window) = 0;
    // True when the window is known to be fully covered right now; false when any of it shows, or when that can't
    // be told (nothing watched, or a desktop whose compositor draws every window off-screen).
    virtual bool isCovered() = 0;

signals:
    // The answer of isCovered() changed, on the object's thread.
    void changed(bool covered);
};

} // namespace corvint
