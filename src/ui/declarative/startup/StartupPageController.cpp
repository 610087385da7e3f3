/*
 * Builds the declarative startup view on first use, hands it the trimmed search text through a
 * shared QueryBox, and asks the model to load when the page appears.
 */
#include "ui/declarative/startup/StartupPageController.h"

#include "model/AppModel.h"
#include "ui/declarative/QueryBox.h"
#include "ui/declarative/startup/StartupView.h"
#include "ui/kit/SearchText.h"

namespace corvint {

StartupPageController::StartupPageController(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_query(new QueryBox(this))
{}

StartupPageController::~StartupPageController()
{
    // The pointer is null if the view was already destroyed elsewhere, and deleting null does
    // nothing.
    delete m_view.data();
}

QWidget *StartupPageController::view()
{
    return &startupView();
}

StartupView &StartupPageController::startupView()
{
    if (!m_view)
        m_view = new StartupView(m_model, *m_query);
    return *m_view;
}

void StartupPageController::searchChanged(const QString &text)
{
    m_query->setText(SearchText::trim(text));
}

void StartupPageController::pageDidAppear()
{
    m_model.loadStartup(AppModel::Reload::ifStale, {});
}

} // namespace corvint
