#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace corvint {

// One column's header summary.
struct GridSummary {
    // Shown under the column title in a summary header.
    QString value;
    // How loaded the figure is, 0 to 1; none for a figure without a load (a rate). High is drawn as a warning.
    std::optional<double> intensity;

    friend bool operator==(const GridSummary &, const GridSummary &) = default;
};

// Summaries by column id.
using GridSummaries = QHash<QString, GridSummary>;

} // namespace corvint
