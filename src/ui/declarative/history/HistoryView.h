#pragma once

#include "core/ProcessGroup.h"
#include "platform/Date.h"
#include "ui/declarative/history/HistoryRow.h"

#include <QScrollArea>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace corvint {

class AppModel;
class LazyRowList;
class LiveFeed;
class QueryBox;

// The declarative App History page: one card of the apps of the current sample with what each used since it
// opened, sortable by column, filtered by the search text. Rows are computed afresh at every draw.
class HistoryView : public QScrollArea {
    Q_OBJECT

public:
    struct Column {
        QString id;
        QString title;
        int width = 0;
        std::function<double(const ProcessGroup &, Date time)> value;
        std::function<QString(double)> text;
    };

    struct Row {
        ProcessGroup group;
        std::vector<HistoryRow::Cell> cells;
    };

    HistoryView(AppModel &model, LiveFeed &feed, QueryBox &query, QWidget *parent = nullptr);
    ~HistoryView() override;

    static const std::vector<Column> &columns();
    // The shown groups of the model's current state, sorted and with their bars.
    static std::vector<Row> rows(const AppModel &model, const QString &query, const QString &sortKey);

    // Stored under "sort.history"; a key that names no column sorts by the second one and marks none.
    QString sortKey() const;
    void setSortKey(const QString &key);

    // Computes the rows and shows them.
    void redraw();

    const std::vector<Row> &shownRows() const { return m_rows; }
    LazyRowList &list() const { return *m_list; }
    QLabel &emptyLabel() const { return *m_empty; }
    QAbstractButton *headerButton(const QString &column) const;
    // Whether a column's title carries the sort mark, and its colour.
    bool headerMarked(const QString &column) const;
    QColor headerColor(const QString &column) const;

private:
    class HeaderButton;

    AppModel &m_model;
    QueryBox &m_query;
    std::vector<Row> m_rows;
    std::vector<HeaderButton *> m_headers;
    LazyRowList *m_list = nullptr;
    QLabel *m_empty = nullptr;
};

} // namespace corvint
