#pragma once

#include "ui/pages/PageController.h"
#include "ui/table/GridTableController.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace corvint {

class AppModel;

// What the table pages share: one outline table whose canvas is the page's view, a rebuild on every tick while the
// page shows and when the window comes back, and the trimmed search with its empty-table message.
//
// "Showing" means the main window shows and this page's view is in it: the page container takes a page that is not
// current out of the window. Model signals arrive queued with the page as context, so a page that is gone gets none.
class TablePageBase : public QObject, public PageController {
    Q_OBJECT
public:
    ~TablePageBase() override;

    QWidget *view() override;
    void searchChanged(const QString &text) override;
    void pageDidAppear() override;

    GridTableController &grid() { return *m_grid; }
    const GridTableController &grid() const { return *m_grid; }
    // The search text, trimmed of spaces and tabs.
    const QString &query() const { return m_query; }
    bool isShowing() const;

protected:
    TablePageBase(AppModel &model, std::unique_ptr<GridTableController> grid, QObject *parent = nullptr);

    // Hands the grid a fresh tree; the page's whole update.
    virtual void rebuild() = 0;
    // The table's text for a search that matches nothing; never called with an empty query.
    virtual QString noMatchText(const QString &query) const = 0;
    // Called once, when the view is first made: the page installs its providers and subscriptions.
    virtual void loadView();

    void notifyStateChange() const;
    // Makes the page rebuild at once whenever this model signal fires, shown or not.
    template <typename Signal> void rebuildOn(Signal signal)
    {
        connect(
            &m_model, signal, this, [this] { rebuild(); }, Qt::QueuedConnection);
    }

    AppModel &m_model;

private:
    bool viewInWindow() const;

    std::unique_ptr<GridTableController> m_grid;
    QString m_query;
    bool m_loaded = false;
    bool m_lastShowing = false;
};

} // namespace corvint
