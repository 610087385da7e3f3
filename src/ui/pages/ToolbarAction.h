#pragma once

#include <QString>

#include <functional>
#include <utility>

namespace corvint {

// One toolbar button a page offers. The window re-reads isEnabled, isOn and label at every re-validation. Pages
// capture themselves weakly (QPointer) in these callbacks, so an action never keeps its page alive.
struct ToolbarAction {
    QString id; // the window's item is "action." + id
    QString title;
    QString symbol;
    QString tooltip;
    std::function<bool()> isEnabled;
    // None: a push button; set: a toggle, on or off.
    std::function<bool()> isOn;
    // When set, the title and symbol that replace `title` and `symbol` for now.
    std::function<std::pair<QString, QString>()> label;
    std::function<void()> perform;
};

} // namespace corvint
