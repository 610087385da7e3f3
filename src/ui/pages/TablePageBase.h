#pragma once

#include "ui/pages/PageController.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridNode.h"
#include "ui/table/GridTableController.h"
#include "ui/table/GridTableSource.h"
#include "ui/table/SortKey.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QMenu;

namespace corvint {

class AppModel;

// What the table pages share: one outline table whose cells, sort keys and menus are the page's, the page's view
// (the table's canvas, or a view of the page's own that holds it), the trimmed search with the table's text while it
// has no rows, and what rebuilds the page besides a search.
//
// "Showing" means the main window shows and this page's view is in it: the page container takes a page that is not
// current out of the window. Model signals arrive queued with the page as context, so a page that is gone gets none.
class TablePageBase : public QObject, public PageController, public GridTableSource {
    Q_OBJECT
public:
    // What rebuilds the page besides a search: every tick while it shows and the window coming back (the process
    // pages), or only the model signals the page follows itself (lists the model loads now and then).
    enum class Follows { ticks, ownSignals };

    ~TablePageBase() override;

    QWidget *view() override;
    void searchChanged(const QString &text) override;
    void pageDidAppear() override;
    // A page that follows ticks lets go of its rows while another page shows: it builds them afresh as it comes back,
    // and at thousands of processes they hold a megabyte or more.
    void pageDidDisappear() override;

    GridTableController &grid() { return *m_grid; }
    const GridTableController &grid() const { return *m_grid; }
    // The search text, trimmed of blanks (SearchText::trim).
    const QString &query() const { return m_query; }
    bool isShowing() const;

    // What the table asks of the page: GridTableSource's cell(), sortKey(), menu() and typeSelectText().

protected:
    TablePageBase(AppModel &model, std::unique_ptr<GridTableController> grid, QObject *parent = nullptr,
                  Follows follows = Follows::ticks);

    // Hands the grid a fresh tree; the page's whole update.
    virtual void rebuild() = 0;
    // The table's text for a search that matches nothing; never called with an empty query.
    virtual QString noMatchText(const QString &query) const = 0;
    // The table's text while it has no rows: by default none without a search and noMatchText with one.
    virtual QString emptyText() const;
    // Called once, when the view is first made, after the table got the page's cells, sort keys and menus: the page
    // installs its other providers and its subscriptions.
    virtual void loadView();

    // Writes emptyText() into the table.
    void updateEmptyText();
    void notifyStateChange() const;
    // Makes the page rebuild at once whenever this model signal fires, shown or not.
    template <typename Signal> void rebuildOn(Signal signal)
    {
        connect(
            &m_model, signal, this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
    // From loadView, for a page whose view holds more than the table: this view, which holds the table's canvas, is
    // the page's view from now on, and the page owns it.
    void setFrame(QWidget *frame);
    QWidget *frame() const { return m_frame; }

    AppModel &m_model;

private:
    void followTicks();
    bool viewInWindow() const;

    std::unique_ptr<GridTableController> m_grid;
    QPointer<QWidget> m_frame;
    QString m_query;
    Follows m_follows;
    bool m_loaded = false;
    bool m_lastShowing = false;
};

} // namespace corvint
