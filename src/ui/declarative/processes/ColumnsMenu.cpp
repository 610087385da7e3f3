/*
 * Builds a menu whose items edit the store's column list. A toggle reads the list as it stands at
 * that moment, has turnedOn or turnedOff compute a new one, and hands the result to the store.
 */
#include "ui/declarative/processes/ColumnsMenu.h"

#include "ui/declarative/processes/ProcessesStore.h"

#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace corvint {

std::vector<Metric> ColumnsMenu::turnedOn(const std::vector<Metric> &columns, Metric metric)
{
    std::vector<Metric> out;
    // Walking allMetrics instead of appending fixes the order, and turning on a metric that is
    // already shown adds no second entry.
    for (Metric m : allMetrics) {
        if (m == metric || std::find(columns.begin(), columns.end(), m) != columns.end())
            out.push_back(m);
    }
    return out;
}

std::optional<std::vector<Metric>> ColumnsMenu::turnedOff(const std::vector<Metric> &columns, Metric metric)
{
    if (columns.size() < 2)
        return std::nullopt;
    std::vector<Metric> out = columns;
    std::erase(out, metric);
    return out;
}

QMenu *ColumnsMenu::build() const
{
    auto *menu = new QMenu;
    if (!store)
        return menu;
    // The handlers hold a guarded pointer because the store may be destroyed while the menu still
    // exists.
    const QPointer<ProcessesStore> target = store;
    for (Metric metric : allMetrics) {
        QAction *item = menu->addAction(presentation(metric).title);
        item->setCheckable(true);
        const std::vector<Metric> &columns = target->columns();
        // Set before the handler is connected, so the initial check marks write nothing to the
        // store.
        item->setChecked(std::find(columns.begin(), columns.end(), metric) != columns.end());
        QObject::connect(item, &QAction::toggled, menu, [target, metric, item](bool on) {
            if (!target)
                return;
            if (on) {
                target->setColumns(turnedOn(target->columns(), metric));
                return;
            }
            if (const auto rest = turnedOff(target->columns(), metric)) {
                target->setColumns(*rest);
                return;
            }
            // The last column stays shown.
            const QSignalBlocker quiet(item);
            // With signals on, this would emit toggled and run the handler again as a turn-on.
            item->setChecked(true);
        });
    }
    return menu;
}

} // namespace corvint
