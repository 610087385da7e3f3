#include "ui/shell/SidebarView.h"

#include "model/PageTitles.h"
#include "ui/kit/Icons.h"

#include <QScopedValueRollback>

namespace corvint {

SidebarView::SidebarView(QWidget *parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    setSpacing(1);
    for (Page page : sidebarPages) {
        auto *row = new QListWidgetItem(Icons::symbolIcon(symbol(page)), title(page), this);
        row->setData(Qt::UserRole, static_cast<int>(page));
        row->setSizeHint(QSize(0, 28));
    }
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_updating)
            return;
        const QList<QListWidgetItem *> chosen = selectedItems();
        if (!chosen.isEmpty())
            emit pageChosen(static_cast<Page>(chosen.first()->data(Qt::UserRole).toInt()));
    });
}

void SidebarView::setPage(Page page)
{
    const QScopedValueRollback guard(m_updating, true);
    for (int i = 0; i < count(); ++i) {
        if (static_cast<Page>(item(i)->data(Qt::UserRole).toInt()) == page) {
            setCurrentRow(i);
            return;
        }
    }
    clearSelection();
    setCurrentItem(nullptr);
}

} // namespace corvint
