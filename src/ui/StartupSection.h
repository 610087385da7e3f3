#pragma once

#include "core/StartupGroup.h"
#include "ui/StartupOpeners.h"

#include <QWidget>

#include <unordered_map>
#include <vector>

class QVBoxLayout;

namespace corvint {

class AppModel;
class StartupRow;
class ToneLabel;

// One titled card of the declarative Startup Apps page: a heading and note over one row per group, in the order
// given, hairlines between them. Rows are kept by group id, so a row that stays keeps its open and hover state.
class StartupSection : public QWidget {
    Q_OBJECT
public:
    StartupSection(const QString &title, const QString &note, AppModel &model, bool leftovers,
                   const StartupOpeners &openers, QWidget *parent = nullptr);

    // Shows these groups, in this order.
    void setBundles(const std::vector<StartupGroup> &bundles);
    // Lets go of the rows of groups no longer shown; until then they wait hidden, to be shown again as new rows.
    void dropHiddenRows();
    // Follows the model's busy ids and latest snapshot in every row.
    void refresh();
    void refreshUsage();

    bool leftovers() const { return m_leftovers; }
    ToneLabel *titleLabel() const { return m_title; }
    ToneLabel *noteLabel() const { return m_note; }
    // The rows in display order.
    const std::vector<StartupRow *> &rows() const { return m_rows; }
    StartupRow *row(const QString &groupId) const;
    // The hairlines shown between rows.
    int separatorCount() const;

private:
    void relayout();

    AppModel &m_model;
    bool m_leftovers;
    const StartupOpeners &m_openers;
    ToneLabel *m_title;
    ToneLabel *m_note;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rowsLayout;
    std::vector<StartupRow *> m_rows;
    std::unordered_map<QString, StartupRow *> m_hidden;
    std::vector<QWidget *> m_separators;
};

} // namespace corvint
