#pragma once

#include "ui/declarative/processes/Metric.h"

#include <QAbstractButton>

namespace corvint {

class ProcessesStore;

// The sortable title of one metric column of an open section card: a click sorts by it, always descending, also
// when it already is the sort column.
class ColumnTitle : public QAbstractButton {
    Q_OBJECT

public:
    ColumnTitle(Metric metric, ProcessesStore &store, QWidget *parent = nullptr);

    Metric metric() const { return m_metric; }
    // Whether it carries the sort mark, and its colour.
    bool marked() const;
    QColor color() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Metric m_metric;
    ProcessesStore &m_store;
};

} // namespace corvint
