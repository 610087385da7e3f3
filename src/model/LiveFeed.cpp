/*
 * Counts the model's ticks while active and emits changed() on multiples of m_every: with 3, on
 * counts 3, 6 and 9.
 */
#include "model/LiveFeed.h"

#include "model/AppModel.h"

#include <algorithm>

namespace corvint {

LiveFeed::LiveFeed(AppModel &model, int every, QObject *parent) : QObject(parent), m_every(std::max(every, 1))
{
    connect(&model, &AppModel::ticks, this, [this] {
        if (!m_active)
            return;
        ++m_count;
        if (m_count % m_every == 0)
            emit changed();
    });
}

} // namespace corvint
