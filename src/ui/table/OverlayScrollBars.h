#pragma once

#include <QProxyStyle>

namespace corvint {

// The style of the table's vertical scroll bar: it floats over the rows instead of taking a strip of the table's
// width.
class OverlayScrollBars final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
};

} // namespace corvint
