#include "ui/shell/PageContainer.h"

#include "ui/shell/ToastHostingView.h"

#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

namespace corvint {

namespace {

// Fills itself with the page shown and lays the toast band over the page's bottom.
class ContainerView final : public QWidget {
public:
    explicit ContainerView(QWidget *parent = nullptr) : QWidget(parent) {}

    void setPage(QWidget *page)
    {
        m_page = page;
        layoutChildren();
    }
    void setBand(QWidget *band)
    {
        m_band = band;
        layoutChildren();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layoutChildren();
    }

private:
    void layoutChildren()
    {
        if (m_page)
            m_page->setGeometry(rect());
        if (m_band) {
            m_band->setGeometry(0, height() - ToastHostingView::bandHeight, width(), ToastHostingView::bandHeight);
            m_band->raise();
        }
    }

    QPointer<QWidget> m_page;
    QPointer<QWidget> m_band;
};

} // namespace

PageContainer::PageContainer(PageFactory factory, QObject *parent) : QObject(parent), m_factory(std::move(factory))
{
    auto *view = new ContainerView;
    view->setObjectName(QStringLiteral("pageContainer"));
    m_view = view;
    m_toastHost = new ToastHostingView(view);
    m_toastHost->setObjectName(QStringLiteral("toastHost"));
}

PageContainer::~PageContainer()
{
    // The pages own their views: take them out before the area goes, then let the pages delete them.
    if (m_current && m_current->view())
        m_current->view()->setParent(nullptr);
    delete m_view;
}

QWidget *PageContainer::view() const
{
    return m_view;
}

PageController &PageContainer::page(Page page)
{
    auto found = m_pages.find(page);
    if (found == m_pages.end())
        found = m_pages.emplace(page, m_factory(page)).first;
    return *found->second;
}

void PageContainer::show(Page which)
{
    PageController &next = page(which);
    if (m_current == &next) {
        next.pageShownAgain();
        return;
    }
    auto *area = static_cast<ContainerView *>(m_view.data());
    if (m_current && m_current->view()) {
        QWidget *old = m_current->view();
        old->hide();
        old->setParent(nullptr);
        m_current->pageDidDisappear();
    }
    QWidget *pageView = next.view();
    pageView->setParent(area);
    pageView->lower();
    area->setPage(pageView);
    pageView->show();
    if (m_toastHost->isHidden() || m_toastHost->parentWidget() != area)
        m_toastHost->show();
    area->setBand(m_toastHost);
    m_current = &next;
    next.pageDidAppear();
    emit pageChanged(which);
}

} // namespace corvint
