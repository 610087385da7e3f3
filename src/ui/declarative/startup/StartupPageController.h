#pragma once

#include "ui/pages/PageController.h"

#include <QObject>
#include <QPointer>

namespace corvint {

class AppModel;
class QueryBox;
class StartupView;

// The declarative Startup Apps page as a page of the main window. The application shows the table page instead;
// this one is made only by code that asks for it.
class StartupPageController final : public QObject, public PageController {
    Q_OBJECT

public:
    explicit StartupPageController(AppModel &model, QObject *parent = nullptr);
    ~StartupPageController() override;

    Page page() const override { return Page::startup; }
    QWidget *view() override;
    std::vector<ToolbarAction> toolbarActions() const override { return {}; }
    // The search text, trimmed of blanks at both ends (line breaks stay).
    void searchChanged(const QString &text) override;
    // Loads the list unless it is fresh or loading.
    void pageDidAppear() override;

    QueryBox &query() const { return *m_query; }
    AppModel &model() const { return m_model; }
    StartupView &startupView();

private:
    AppModel &m_model;
    QueryBox *m_query;
    QPointer<StartupView> m_view;
};

} // namespace corvint
