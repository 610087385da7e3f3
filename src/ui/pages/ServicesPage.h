#pragma once

#include "core/ServiceItem.h"
#include "core/ServicesLoader.h"
#include "ui/pages/PageController.h"
#include "ui/pages/ServicesFilter.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/GridNode.h"
#include "ui/table/GridTableController.h"
#include "ui/table/SortKey.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace corvint {

class AppModel;

// The Services page: one flat row per service of the user's and the system's service manager, as the model last
// loaded them, with start, stop and restart. It follows the model's list, not the sampler's ticks.
class ServicesPage final : public QObject, public PageController, public ServicesFilterTarget {
    Q_OBJECT
public:
    // What the row menu opens outside the window; real ones by default, recorders in tests.
    struct Commands {
        std::function<void(const QString &path)> reveal;
        std::function<void(const QString &name)> searchOnline;

        static Commands system();
    };

    explicit ServicesPage(AppModel &model, Commands commands = Commands::system());
    ~ServicesPage() override;

    static const std::vector<GridColumn> &columns();

    // PageController
    Page page() const override { return Page::services; }
    QWidget *view() override;
    std::vector<ToolbarAction> toolbarActions() const override;
    void searchChanged(const QString &text) override;
    void pageDidAppear() override;

    ServicesFilterTarget *servicesFilter() override { return this; }
    // ServicesFilterTarget
    void setFilter(ServicesFilter filter) override { m_filter = filter; }
    void rebuild() override;

    ServicesFilter filter() const { return m_filter; }
    // The search text, trimmed of spaces and tabs.
    const QString &query() const { return m_query; }
    GridTableController &grid() { return *m_grid; }

    GridCell cell(const GridNode &node, const QString &column) const;
    SortKey sortKey(const GridNode &node, const QString &column) const;
    // From the first node; none without a service there.
    std::unique_ptr<QMenu> menu(const GridNode::List &nodes);
    // A friendly title of the program, else the name of the app it belongs to, else empty.
    static QString about(const ServiceItem &service);

    // Performs the verb on every selected service in row order, one at a time and off the main thread, asking before
    // the system's own services are stopped or restarted. Does nothing while a run is under way.
    void run(ServicesLoader::Verb verb);
    bool isRunning() const { return m_running; }
    // After a stop: reloads a little later and says so when the service manager started it again.
    void checkStayedStopped(const ServiceItem &service);

private:
    void loadView();
    void showLoading(bool loading);
    void notifyStateChange() const;
    bool anySelected(const std::function<bool(const ServiceItem &)> &predicate) const;
    void step(ServicesLoader::Verb verb, std::vector<ServiceItem> services, std::size_t index);
    void performed(ServicesLoader::Verb verb, const ServiceItem &service, const ActionResult &result);
    void finishRun(bool reload);

    AppModel &m_model;
    Commands m_commands;
    std::unique_ptr<GridTableController> m_grid;
    QString m_query;
    ServicesFilter m_filter = ServicesFilter::all;
    bool m_loaded = false;
    bool m_running = false;
};

} // namespace corvint
