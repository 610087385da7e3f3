#pragma once

#include "model/Page.h"
#include "ui/pages/ServicesFilter.h"
#include "ui/pages/ToolbarAction.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace corvint {

class DetailsPageSelection;
class ProcessesPageSelection;

// What the main window needs of the page it shows.
class PageController {
public:
    virtual ~PageController() = default;

    virtual Page page() const = 0;
    // The page's view; the page owns it.
    virtual QWidget *view() = 0;
    // The toolbar buttons while this page is current, in order; may be empty.
    virtual std::vector<ToolbarAction> toolbarActions() const = 0;
    // The window's search text for this page; a page filters its rows or ignores it.
    virtual void searchChanged(const QString &text) = 0;
    // Called after the view became the visible page.
    virtual void pageDidAppear() = 0;
    // Called after the view left the window for another page's.
    virtual void pageDidDisappear() {}
    // Called when the page is asked for while it already shows; it doesn't appear a second time.
    virtual void pageShownAgain() {}
    // The page's answer to the window's Show control; none where the page has no such filter.
    virtual ServicesFilterTarget *servicesFilter() { return nullptr; }
    // What the Process menu acts on while this page shows: at most one of the two, none on a page without processes.
    virtual ProcessesPageSelection *processesSelection() { return nullptr; }
    virtual DetailsPageSelection *detailsSelection() { return nullptr; }

    // Set by the window; the page calls it when its selection or rows change.
    std::function<void()> onStateChange;
};

} // namespace corvint
