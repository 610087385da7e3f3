#include "ui/pages/TablePageBase.h"

#include "model/AppModel.h"

#include <QLabel>
#include <QWidget>

namespace corvint {

namespace {

// Spaces and tabs only: a pasted line break stays part of the search.
QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

TablePageBase::TablePageBase(AppModel &model, std::unique_ptr<GridTableController> grid, QObject *parent)
    : QObject(parent), m_model(model), m_grid(std::move(grid))
{}

TablePageBase::~TablePageBase()
{
    // Providers capture this page; the grid must not call them while it goes.
    m_grid->cellProvider = nullptr;
    m_grid->sortProvider = nullptr;
    m_grid->menuProvider = nullptr;
    m_grid->onSelection = nullptr;
    m_grid->onDoubleClick = nullptr;
    m_grid->onDelete = nullptr;
    m_grid->typeSelectText = nullptr;
}

QWidget *TablePageBase::view()
{
    if (!m_loaded) {
        m_loaded = true;
        loadView();
    }
    return m_grid->view();
}

void TablePageBase::loadView()
{
    // No text in an empty table until a search is made.
    m_grid->setEmptyMessage(m_query.isEmpty() ? QString() : noMatchText(m_query));
    m_grid->view();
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

bool TablePageBase::viewInWindow() const
{
    const QWidget *canvas = m_grid->isViewLoaded() ? m_grid->view() : nullptr;
    return canvas && canvas->parentWidget() != nullptr;
}

bool TablePageBase::isShowing() const
{
    return m_model.windowShowing() && viewInWindow();
}

void TablePageBase::searchChanged(const QString &text)
{
    m_query = trimmed(text);
    m_grid->setEmptyMessage(m_query.isEmpty() ? QString() : noMatchText(m_query));
    rebuild();
}

void TablePageBase::pageDidAppear()
{
    rebuild();
}

void TablePageBase::notifyStateChange() const
{
    if (onStateChange)
        onStateChange();
}

} // namespace corvint
