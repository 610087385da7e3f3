#include "ui/pages/TablePageBase.h"

#include "model/AppModel.h"
#include "model/PageTitles.h"
#include "ui/kit/SearchText.h"
#include "ui/table/GridOutlineView.h"

#include <QMenu>
#include <QWidget>

namespace corvint {

TablePageBase::TablePageBase(AppModel &model, std::unique_ptr<GridTableController> grid, QObject *parent,
                             Follows follows)
    : QObject(parent), m_model(model), m_grid(std::move(grid)), m_follows(follows)
{}

TablePageBase::~TablePageBase()
{
    // The grid must neither ask this page nor signal it while it goes.
    m_grid->setSource(nullptr);
    m_grid->disconnect(this);
    // The table's canvas leaves before the page's own view that holds it.
    m_grid.reset();
    delete m_frame;
}

QWidget *TablePageBase::view()
{
    if (!m_loaded) {
        m_loaded = true;
        m_grid->setSource(this);
        loadView();
    }
    return m_frame ? m_frame.data() : m_grid->view();
}

void TablePageBase::loadView()
{
    updateEmptyText();
    m_grid->view();
    // A screen reader names the table by the page it lists.
    m_grid->outline()->setAccessibleName(title(page()));
    if (m_follows == Follows::ticks)
        followTicks();
}

void TablePageBase::followTicks()
{
    m_lastShowing = m_model.windowShowing();
    // Rebuilt after every other listener of the tick; a page that doesn't show posts nothing, so a closed window
    // costs the event loop no extra turn per tick.
    connect(&m_model, &AppModel::ticks, this, [this] {
        if (!isShowing())
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isShowing())
                    rebuild();
            },
            Qt::QueuedConnection);
    });
    connect(
        &m_model, &AppModel::windowShowingChanged, this,
        [this](bool showing) {
            const bool changed = showing != m_lastShowing;
            m_lastShowing = showing;
            if (changed && showing && viewInWindow())
                rebuild();
        },
        Qt::QueuedConnection);
}

void TablePageBase::setFrame(QWidget *frame)
{
    m_frame = frame;
}

bool TablePageBase::viewInWindow() const
{
    const QWidget *shown = m_frame ? m_frame.data() : m_grid->isViewLoaded() ? m_grid->view() : nullptr;
    return shown && shown->parentWidget() != nullptr;
}

bool TablePageBase::isShowing() const
{
    return m_model.windowShowing() && viewInWindow();
}

QString TablePageBase::emptyText() const
{
    return m_query.isEmpty() ? QString() : noMatchText(m_query);
}

void TablePageBase::updateEmptyText()
{
    m_grid->setEmptyMessage(emptyText());
}

void TablePageBase::searchChanged(const QString &text)
{
    m_query = SearchText::trim(text);
    updateEmptyText();
    rebuild();
}

void TablePageBase::pageDidAppear()
{
    rebuild();
}

void TablePageBase::pageDidDisappear()
{
    if (m_follows == Follows::ticks && m_grid->isViewLoaded())
        m_grid->release();
}

void TablePageBase::notifyStateChange() const
{
    if (onStateChange)
        onStateChange();
}

} // namespace corvint
