#pragma once

// A page for the window shell's tests: scriptable actions, counted appearances, a recorded search text.

#include "ui/pages/PageController.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace corvint::test {

class StubPage : public PageController {
public:
    explicit StubPage(Page page) : m_page(page) {}
    ~StubPage() override { delete m_view; }

    Page page() const override { return m_page; }
    QWidget *view() override
    {
        if (!m_view) {
            m_view = new QWidget;
            m_view->setObjectName(QStringLiteral("page%1").arg(static_cast<int>(m_page)));
        }
        return m_view;
    }
    std::vector<ToolbarAction> toolbarActions() const override
    {
        ++actionReads;
        return actions;
    }
    void searchChanged(const QString &text) override { searches.push_back(text); }
    void pageDidAppear() override { ++appearances; }
    void pageDidDisappear() override { ++disappearances; }
    void pageShownAgain() override { ++shownAgain; }

    std::vector<ToolbarAction> actions;
    mutable int actionReads = 0;
    int appearances = 0;
    int disappearances = 0;
    int shownAgain = 0;
    std::vector<QString> searches;

private:
    Page m_page;
    QPointer<QWidget> m_view;
};

} // namespace corvint::test
