#pragma once

#include "core/StartupGroup.h"
#include "ui/shared/StartupOpeners.h"

#include <QPointer>
#include <QWidget>

#include <unordered_map>
#include <utility>
#include <vector>

class QAbstractScrollArea;

namespace corvint {

class AppModel;
class StartupRow;
class ToneLabel;

// One titled card of the declarative Startup Apps page: a heading and note over one row per group, in the order
// given, hairlines between them. Rows are kept by group id, so a row that stays keeps its open and hover state.
// In a scroll area, a row is made only when its place comes into view; rows out of view wait hidden.
class StartupSection : public QWidget {
    Q_OBJECT
public:
    StartupSection(const QString &title, const QString &note, AppModel &model, bool leftovers,
                   const StartupOpeners &openers, QWidget *parent = nullptr);

    // The scroll area whose viewport decides which rows are made and shown, also before it first shows; without
    // one every row is.
    void setScrollArea(QAbstractScrollArea *area);
    // Shows these groups, in this order. Animated, the rows of groups that came fold in and those of groups that went
    // fold out where they stood, the others sliding to their new places.
    void setBundles(const std::vector<StartupGroup> &bundles, bool animated = false);
    // Lets go of the rows of groups no longer shown; until then they wait hidden, to be shown again as new rows.
    void dropHiddenRows();
    // Follows the model's busy ids and latest snapshot in every row.
    void refresh();
    void refreshUsage();

    bool leftovers() const { return m_leftovers; }
    ToneLabel *titleLabel() const { return m_title; }
    ToneLabel *noteLabel() const { return m_note; }
    // The rows made for the listed groups, in display order.
    const std::vector<StartupRow *> &rows() const { return m_rows; }
    StartupRow *row(const QString &groupId) const;
    // The hairlines shown between rows.
    int separatorCount() const;
    // The rows of groups that went, still folding out.
    std::vector<StartupRow *> leavingRows() const;
    // Rows still folding in or out.
    bool isAnimating() const;

protected:
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class RowsBox;

    // A row folding out after its group left the list, kept after the listed group it followed (none: at the top).
    struct Leaving {
        StartupRow *row;
        QString after;
    };

    // Puts every listed group's place in the column, making and showing the rows in view and hiding the others.
    void place();
    // The stretch of the rows' box the viewport shows, with a margin; everything without a scroll area.
    std::pair<int, int> inView() const;
    StartupRow *make(const StartupGroup &group);
    // Lets every row fold in or out at once.
    void finishFolds();
    void foldedOut(StartupRow *row);

    AppModel &m_model;
    bool m_leftovers;
    const StartupOpeners &m_openers;
    ToneLabel *m_title;
    ToneLabel *m_note;
    RowsBox *m_rowsBox;
    QPointer<QAbstractScrollArea> m_area;
    std::vector<StartupGroup> m_groups;
    // The listed groups' rows made so far, by group id.
    std::unordered_map<QString, StartupRow *> m_made;
    std::vector<StartupRow *> m_rows;
    std::unordered_map<QString, StartupRow *> m_hidden;
    std::vector<Leaving> m_leaving;
    // Reused for whichever gaps are in view.
    std::vector<QWidget *> m_separators;
    // A closed row's height, for places whose row isn't made yet.
    int m_closedHeight = 52;
    bool m_measured = false;
    bool m_placing = false;
};

} // namespace corvint
