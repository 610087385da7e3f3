#pragma once

#include "ui/PageController.h"

#include <QPointer>

namespace corvint {

// A page whose real content does not exist yet: it says so plainly, offers no actions and ignores the search.
class PlaceholderPage final : public PageController {
public:
    explicit PlaceholderPage(Page page);
    ~PlaceholderPage() override;

    Page page() const override { return m_page; }
    QWidget *view() override;
    std::vector<ToolbarAction> toolbarActions() const override { return {}; }
    void searchChanged(const QString &) override {}
    void pageDidAppear() override {}

    // The sentence the page shows.
    static QString notBuiltText(Page page);

private:
    Page m_page;
    QPointer<QWidget> m_view;
};

} // namespace corvint
