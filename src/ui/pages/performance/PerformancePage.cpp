#include "ui/pages/performance/PerformancePage.h"

#include "model/AppModel.h"
#include "model/LiveFeed.h"
#include "ui/pages/performance/PerformanceTaskView.h"

#include <QEvent>

namespace corvint {

PerformancePage::PerformancePage(AppModel &model)
    : m_model(model), m_feed(new LiveFeed(model, 1, this)), m_view(new PerformanceTaskView(model))
{
    m_view->installEventFilter(this);
    connect(m_feed, &LiveFeed::changed, this, [this] {
        if (m_view)
            m_view->refresh();
    });
    connect(&model, &AppModel::windowShowingChanged, this, [this] { updateFeed(); });
    // What the page shows of the model's settings and Efficiency Mode shows at once, not at the next tick.
    connect(&model, &AppModel::cpuShowsCoresChanged, this, [this] { refreshIfActive(); });
    connect(&model, &AppModel::speedChanged, this, [this] { refreshIfActive(); });
    connect(&model, &AppModel::efficientKeysChanged, this, [this] { refreshIfActive(); });
    connect(&model, &AppModel::efficientPidsChanged, this, [this] { refreshIfActive(); });
    connect(&model, &AppModel::efficientMembersChanged, this, [this] { refreshIfActive(); });
    // Made before anything shows it: the first look already has figures, even before the feed turns on.
    m_view->refresh();
}

PerformancePage::~PerformancePage()
{
    delete m_view;
}

QWidget *PerformancePage::view()
{
    return m_view;
}

PerformanceTaskView *PerformancePage::taskView() const
{
    return m_view;
}

void PerformancePage::updateFeed()
{
    const bool active = m_view && m_view->isVisible() && m_model.windowShowing();
    const bool was = m_feed->isActive();
    m_feed->setActive(active);
    if (active && !was)
        m_view->refresh();
}

void PerformancePage::refreshIfActive()
{
    if (m_feed->isActive() && m_view)
        m_view->refresh();
}

bool PerformancePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateFeed();
    return QObject::eventFilter(watched, event);
}

} // namespace corvint
