#pragma once

#include "core/StartupGroup.h"
#include "core/StartupItem.h"
#include "core/StartupLoader.h"

#include <QString>

#include <vector>

namespace corvint {

// What the declarative Startup Apps page shows for one state of the model and one search text, worked out afresh on
// every evaluation; the page's widgets only draw it.
struct StartupPageModel {
    // The model's flags and settings the page depends on.
    struct Inputs {
        // The user agreed to have login items read ("loginItemsAllowed").
        bool loginItemsAllowed = false;
        bool fullyReadable = true;
        bool loginItemsDenied = false;
        // The user dismissed the access note ("hideStartupAccessNote").
        bool hideAccessNote = false;
        bool loading = false;
        // A load has completed at least once.
        bool loaded = false;
        StartupLoader::Capabilities capabilities;
    };

    enum class Permission { none, asking, denied };
    // What stands under the sections.
    enum class Footer { none, loading, nothingStarts, noMatch };

    // The filtered items' groups, each in exactly one list, in the groups' order.
    std::vector<StartupGroup> login;
    std::vector<StartupGroup> leftovers;
    std::vector<StartupGroup> everyone;

    // Counted over every item, whatever the search: enabled with their program present; distinct running pids.
    int enabledCount = 0;
    int runningCount = 0;
    QString headline;
    QString runningLine;

    // Every item of every leftover group, in group order; Clean Up shows while there are any.
    std::vector<StartupItem> cleanUpItems;
    QString cleanUpLabel;
    QString cleanUpTitle;

    Permission permission = Permission::none;
    bool accessNote = false;
    Footer footer = Footer::none;
    QString footerText;

    // Whether the item passes the search text, which is taken as it stands (the page stores it trimmed).
    static bool passes(const StartupItem &item, const QString &query);
    static StartupPageModel make(const std::vector<StartupItem> &items, const QString &query, const Inputs &inputs);
};

} // namespace corvint
