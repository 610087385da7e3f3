#pragma once

#include "ui/pages/PageController.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace corvint {

class AppModel;
class HistoryView;
class LiveFeed;
class QueryBox;

// The declarative App History page as a page of the main window. Its feed runs only while its view is on screen in
// a showing window, one step per tick.
class HistoryPageController final : public QObject, public PageController {
    Q_OBJECT

public:
    explicit HistoryPageController(AppModel &model, QObject *parent = nullptr);
    ~HistoryPageController() override;

    Page page() const override { return Page::appHistory; }
    QWidget *view() override;
    std::vector<ToolbarAction> toolbarActions() const override { return {}; }
    // The search text, trimmed of blanks at both ends.
    void searchChanged(const QString &text) override;
    void pageDidAppear() override {}

    LiveFeed &feed() const { return *m_feed; }
    QueryBox &query() const { return *m_query; }
    AppModel &model() const { return m_model; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateFeed();

    AppModel &m_model;
    LiveFeed *m_feed;
    QueryBox *m_query;
    QPointer<HistoryView> m_view;
};

} // namespace corvint
