#pragma once

#include "model/Page.h"

#include <QListWidget>

namespace corvint {

// The list of pages in the sidebar, one row per page but settings, in order. It shows the page it is told; a row
// the user picks is announced, and an emptied selection announces nothing.
class SidebarView : public QListWidget {
    Q_OBJECT
public:
    explicit SidebarView(QWidget *parent = nullptr);

    // Selects the page's row without announcing it; a page without a row (settings) leaves no row selected.
    void setPage(Page page);

signals:
    void pageChosen(corvint::Page page);

private:
    bool m_updating = false;
};

} // namespace corvint
