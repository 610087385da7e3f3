#pragma once

#include "model/UpdateSpeed.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace corvint {

class AppModel;
class FlowRow;
class PaneHeader;
class TopApps;

// What every chart of one refresh shares.
struct PerfFrame {
    std::int64_t stamp = 0;
    double interval = 1;
    UpdateSpeed speed = UpdateSpeed::normal;
};

// One detail pane of the Performance page: its header, a card of figures and charts, and the apps using the most
// of the resource. Made once, refreshed in place while shown.
class PerfPane : public QWidget {
    Q_OBJECT

public:
    PerfPane(AppModel &model, QWidget *parent = nullptr);

    virtual void refresh(const PerfFrame &frame) = 0;

    PaneHeader *header() const { return m_header; }
    TopApps *topApps() const { return m_topApps; }

    // Bytes as a whole number from a metric: nothing below 0 or NaN, the largest count above the range.
    static std::uint64_t wholeBytes(double value);

protected:
    // The card's column, spacing 14, on a card padded 18.
    QVBoxLayout *cardColumn() const { return m_card; }
    // A row of figures, spacing 26, that goes on to further lines when the card is too narrow for it.
    FlowRow *addStatRow();
    void setTopApps(TopApps *topApps);

    AppModel &m_model;

private:
    PaneHeader *m_header;
    QVBoxLayout *m_card;
    TopApps *m_topApps = nullptr;
    QVBoxLayout *m_column;
};

} // namespace corvint
