#pragma once

#include "core/ProcessGroup.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvint {

class AppModel;
class EfficiencyCard;
class Fact;
class MemberRow;
class MiniChart;
class ProcessIcon;
class ProcessRow;
class ProcessesStore;
class StatusTag;
class SymbolView;

// The side panel for one selected row of the declarative Processes page: header, actions, Efficiency Mode, live
// charts, facts and member processes. It never acts on a process itself: every action goes through the model or
// the process menu, so their confirmations and guards apply.
class ProcessInspector : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 318;
    static constexpr int memberLimit = 40;

    ProcessInspector(ProcessRow *row, ProcessesStore &store, AppModel &model, QWidget *parent = nullptr);
    ~ProcessInspector() override;

    bool showMembers() const { return m_showMembers; }
    void setShowMembers(bool show);

    // Reveals a file in the file manager; tests put a recorder here.
    std::function<void(const QString &path)> reveal;

    // "App, 4 processes", a friendly name's description, ...
    static QString kind(const ProcessGroup &group);
    // The members listed: by processor share, then memory, both descending; ties keep the group's order.
    static std::vector<ProcSample> memberOrder(const ProcessGroup &group);
    // The path with the home folder written as "~", only for the home folder itself or a path below it.
    static QString homeAbbreviated(const QString &path, const QString &home);

    // What is on screen, for tests and tooling.
    bool isShowingGroup() const;
    QLabel &titleLabel() const { return *m_title; }
    QLabel &kindLabel() const { return *m_kind; }
    StatusTag &tag() const { return *m_tag; }
    QAbstractButton &closeButton() const { return *m_close; }
    QPushButton &primaryButton() const { return *m_primary; }
    QPushButton &forceQuitButton() const { return *m_forceQuit; }
    QToolButton &moreButton() const { return *m_more; }
    // The process menu the More button opens, for the current group.
    QMenu *moreMenu() const;
    EfficiencyCard &efficiency() const { return *m_efficiency; }
    MiniChart &cpuChart() const { return *m_cpuChart; }
    MiniChart &memoryChart() const { return *m_memoryChart; }
    // The fact lines shown, in order.
    std::vector<Fact *> facts() const;
    bool membersShown() const;
    QAbstractButton &membersToggle() const { return *m_membersToggle; }
    std::vector<MemberRow *> memberRows() const;
    QPushButton &showAllButton() const { return *m_showAll; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshMembers(const ProcessGroup &group);

    QPointer<ProcessRow> m_row;
    ProcessesStore &m_store;
    AppModel &m_model;
    bool m_showMembers = true;

    QScrollArea *m_scroll;
    QWidget *m_content;
    ProcessIcon *m_icon;
    QLabel *m_title;
    QLabel *m_kind;
    StatusTag *m_tag;
    QAbstractButton *m_close;
    QPushButton *m_primary;
    QPushButton *m_forceQuit;
    QToolButton *m_more;
    EfficiencyCard *m_efficiency;
    MiniChart *m_cpuChart;
    MiniChart *m_memoryChart;
    QWidget *m_factsCard;
    std::vector<Fact *> m_facts;
    QWidget *m_members;
    QAbstractButton *m_membersToggle;
    QLabel *m_membersCount;
    SymbolView *m_chevron;
    QWidget *m_memberList;
    QVBoxLayout *m_memberLayout;
    std::vector<MemberRow *> m_memberRows;
    QPushButton *m_showAll;
};

} // namespace corvint
