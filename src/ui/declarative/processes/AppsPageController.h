#pragma once

#include "ui/pages/PageController.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace corvint {

class AppModel;
class ProcessesStore;
class ProcessesView;

// The declarative Processes page as a page of the main window. Coming into view feeds its store from the model and
// re-sorts it; afterwards the store takes in each tick while the view is on screen in a showing window, keeping its
// order.
class AppsPageController final : public QObject, public PageController {
    Q_OBJECT

public:
    explicit AppsPageController(AppModel &model, QObject *parent = nullptr);
    ~AppsPageController() override;

    Page page() const override { return Page::processes; }
    QWidget *view() override;
    std::vector<ToolbarAction> toolbarActions() const override { return {}; }
    // The window's search text as it stands, blanks included.
    void searchChanged(const QString &text) override;
    void pageDidAppear() override;

    // Selects the row of that group, or nothing.
    void select(const std::optional<QString> &groupID);

    ProcessesStore &store() const { return *m_store; }
    AppModel &model() const { return m_model; }
    // The view, once made.
    ProcessesView *processesView() const { return m_view; }

private:
    void tick();

    AppModel &m_model;
    std::unique_ptr<ProcessesStore> m_store;
    QPointer<ProcessesView> m_view;
};

} // namespace corvint
