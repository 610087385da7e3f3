#pragma once

#include <QObject>

#include <cstdint>

namespace corvint {

class AppModel;

// Passes the model's ticks on to a view every `every`-th time while the view is on screen, so a view that redraws
// on changed() does so at most once per `every` ticks and never while inactive.
class LiveFeed : public QObject {
    Q_OBJECT

public:
    // Values below 1 count as 1.
    LiveFeed(AppModel &model, int every, QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    // Set by the owner while its view is on screen; inactive ticks are ignored and the count keeps its value.
    void setActive(bool active) { m_active = active; }
    std::int64_t count() const { return m_count; }
    // Announces a change now, so views draw fresh figures without waiting for a tick.
    void publish() { emit changed(); }

signals:
    void changed();

private:
    std::int64_t m_every;
    bool m_active = false;
    std::int64_t m_count = 0;
};

} // namespace corvint
