#include "ui/table/OverlayScrollBars.h"

namespace corvint {

int OverlayScrollBars::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                 QStyleHintReturn *returnData) const
{
    // Transient bars take no room of their own: the columns get the whole width, and a long list fits the same
    // columns as a short one.
    if (hint == SH_ScrollBar_Transient)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace corvint
