/*
 * Keeps the process list's store in step with the model: ticks feed it while the view is on
 * screen, and the page's appearance feeds and re-sorts it, which makes up for the ticks skipped in
 * between.
 */
#include "ui/declarative/processes/AppsPageController.h"

#include "model/AppModel.h"
#include "ui/declarative/processes/ProcessesStore.h"
#include "ui/declarative/processes/ProcessesView.h"

namespace corvint {

AppsPageController::AppsPageController(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_store(std::make_unique<ProcessesStore>(model.defaults()))
{
    connect(&model, &AppModel::ticks, this, &AppsPageController::tick);
}

AppsPageController::~AppsPageController()
{
    // The view reads the store to its end.
    delete m_view.data();
}

QWidget *AppsPageController::view()
{
    // The QPointer turns null if something else destroys the view, and the next call then makes a
    // new one.
    if (!m_view)
        m_view = new ProcessesView(m_model, *m_store);
    return m_view;
}

void AppsPageController::searchChanged(const QString &text)
{
    m_store->setQuery(text);
}

void AppsPageController::pageDidAppear()
{
    // Ingest comes first so that the sort works on current figures.
    m_store->ingest(m_model);
    m_store->reorder(true);
}

void AppsPageController::select(const std::optional<QString> &groupID)
{
    m_store->setSelection(groupID);
}

void AppsPageController::tick()
{
    if (m_view && m_view->isVisible() && m_model.windowShowing())
        m_store->ingest(m_model);
}

} // namespace corvint
