#pragma once

#include "ui/pages/PageController.h"

#include <QObject>
#include <QPointer>

namespace corvint {

class AppModel;
class LiveFeed;
class PerformanceTaskView;

// The Performance page: the machine as a whole. It follows the model's ticks only while its view is on screen in
// the shown main window.
class PerformancePage final : public QObject, public PageController {
    Q_OBJECT

public:
    explicit PerformancePage(AppModel &model);
    ~PerformancePage() override;

    Page page() const override { return Page::performance; }
    QWidget *view() override;
    std::vector<ToolbarAction> toolbarActions() const override { return {}; }
    void searchChanged(const QString &) override {}
    void pageDidAppear() override {}

    // Active exactly while the view is visible and the model says the window shows; turning active refreshes at
    // once.
    void updateFeed();

    LiveFeed &feed() const { return *m_feed; }
    PerformanceTaskView *taskView() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshIfActive();

    AppModel &m_model;
    LiveFeed *m_feed;
    QPointer<PerformanceTaskView> m_view;
};

} // namespace corvint
