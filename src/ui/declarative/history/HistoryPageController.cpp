/*
 * Makes the history view on first request and switches its feed on and off. Changes of the model's
 * window state and the view's own show and hide events, caught by an event filter, both lead to
 * updateFeed(), which works out the state afresh.
 */
#include "ui/declarative/history/HistoryPageController.h"

#include "model/AppModel.h"
#include "model/LiveFeed.h"
#include "ui/declarative/QueryBox.h"
#include "ui/declarative/history/HistoryView.h"
#include "ui/kit/SearchText.h"

#include <QEvent>

namespace corvint {

HistoryPageController::HistoryPageController(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_feed(new LiveFeed(model, 1, this)), m_query(new QueryBox(this))
{
    connect(&model, &AppModel::windowShowingChanged, this, &HistoryPageController::updateFeed);
}

HistoryPageController::~HistoryPageController()
{
    // The view is made without a parent. If a later parent has already deleted it, the QPointer is
    // null and this does nothing.
    delete m_view.data();
}

QWidget *HistoryPageController::view()
{
    if (!m_view) {
        m_view = new HistoryView(m_model, *m_feed, *m_query);
        m_view->installEventFilter(this);
    }
    return m_view;
}

void HistoryPageController::searchChanged(const QString &text)
{
    m_query->setText(SearchText::trim(text));
}

bool HistoryPageController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateFeed();
    return QObject::eventFilter(watched, event);
}

void HistoryPageController::updateFeed()
{
    const bool wasActive = m_feed->isActive();
    const bool onScreen = m_view && m_view->isVisible();
    m_feed->setActive(onScreen && m_model.windowShowing());
    // Publishes on the step from idle to active, not on repeated events.
    if (!wasActive && m_feed->isActive())
        m_feed->publish();
}

} // namespace corvint
