#pragma once

#include "model/Page.h"
#include "ui/pages/PageController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace corvint {

class ToastHostingView;

// The page area of the main window: makes each page's controller once, shows one page's view at a time, and keeps
// the toast band above whichever page shows.
class PageContainer : public QObject {
    Q_OBJECT
public:
    using PageFactory = std::function<std::unique_ptr<PageController>(Page)>;

    explicit PageContainer(PageFactory factory, QObject *parent = nullptr);
    ~PageContainer() override;

    // The area's widget, with the toast band in it.
    QWidget *view() const;
    ToastHostingView *toastHost() const { return m_toastHost; }

    // The page's controller, made on first request and kept.
    PageController &page(Page page);
    // Makes the page the one shown; the page already shown doesn't appear again, it is only told it was asked for.
    void show(Page page);
    PageController *current() const { return m_current; }

signals:
    // After each switch of the page shown, once the new page has appeared.
    void pageChanged(corvint::Page page);

private:
    PageFactory m_factory;
    std::map<Page, std::unique_ptr<PageController>> m_pages;
    PageController *m_current = nullptr;
    QPointer<QWidget> m_view;
    ToastHostingView *m_toastHost = nullptr;
};

} // namespace corvint
