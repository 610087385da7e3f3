#pragma once

#include "core/ServiceItem.h"
#include "core/ServicesLoader.h"
#include "ui/pages/PageColumns.h"
#include "ui/pages/ServicesFilter.h"
#include "ui/pages/TablePageBase.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/GridNode.h"
#include "ui/table/SortKey.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace corvint {

// The Services page: one flat row per service of the user's and the system's service manager, as the model last
// loaded them, with start, stop and restart. It follows the model's list, not the sampler's ticks.
class ServicesPage final : public TablePageBase, public ServicesFilterTarget {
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
    std::vector<ToolbarAction> toolbarActions() const override;
    void pageDidAppear() override;

    ServicesFilterTarget *servicesFilter() override { return this; }
    // ServicesFilterTarget
    void setFilter(ServicesFilter filter) override { m_filter = filter; }
    void rebuild() override;

    ServicesFilter filter() const { return m_filter; }

    GridCell cell(const GridNode &node, const QString &column) const override;
    SortKey sortKey(const GridNode &node, const QString &column) const override;
    // From the first node; none without a service there.
    std::unique_ptr<QMenu> menu(const GridNode::List &nodes) override;
    std::optional<QString> typeSelectText(const GridNode &node) const override;
    // A friendly title of the program, else the service's own description, else the name of the app it belongs to,
    // else empty.
    static QString about(const ServiceItem &service);

    // Performs the verb on every selected service in row order, one at a time and off the main thread, asking before
    // the system's own services are stopped or restarted. Does nothing while a run is under way.
    void run(ServicesLoader::Verb verb);
    bool isRunning() const { return m_running; }
    // After a stop: reloads a little later and says so when the service manager started it again.
    void checkStayedStopped(const ServiceItem &service);

protected:
    QString noMatchText(const QString &query) const override;
    // Loading or not: the same words for no match and for an empty list, with or without a search; without a
    // service manager, that none is running and what that means.
    QString emptyText() const override;
    void loadView() override;

private:
    static const PageColumns<ServicesPage, ServiceItem> &columnSet();
    bool anySelected(const std::function<bool(const ServiceItem &)> &predicate) const;
    void step(ServicesLoader::Verb verb, std::vector<ServiceItem> services, std::size_t index);
    void performed(ServicesLoader::Verb verb, const ServiceItem &service, const ActionResult &result);
    void finishRun(bool reload);

    Commands m_commands;
    ServicesFilter m_filter = ServicesFilter::all;
    bool m_running = false;
};

} // namespace corvint
