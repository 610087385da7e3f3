#pragma once

#include "core/StartupGroup.h"
#include "core/StartupItem.h"
#include "ui/kit/NoticeBar.h"
#include "ui/pages/PageColumns.h"
#include "ui/pages/TablePageBase.h"
#include "ui/shared/StartupOpeners.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/GridNode.h"
#include "ui/table/SortKey.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace corvint {

struct ProcSample;

// The Startup Apps page: what starts on its own, one row per app or vendor with its items below. It reads and changes
// the items only through the model, and follows no sampler ticks: the impact column is worked out when the table
// asks for cells.
class StartupPage final : public TablePageBase {
    Q_OBJECT

public:
    // The payload of every row.
    using Item = std::variant<StartupGroup, StartupItem>;

    // What the page opens outside itself: the declarative Startup page's openers.
    using Openers = StartupOpeners;

    explicit StartupPage(AppModel &model, Openers openers = Openers::system());
    ~StartupPage() override;

    Page page() const override { return Page::startup; }
    std::vector<ToolbarAction> toolbarActions() const override;
    void pageDidAppear() override;

    static const std::vector<GridColumn> &columns();

    void rebuild() override;
    void updateNotices();

    GridCell cell(const GridNode &node, const QString &column) const override;
    SortKey sortKey(const GridNode &node, const QString &column) const override;
    std::unique_ptr<QMenu> menu(const GridNode::List &nodes) override;
    std::optional<QString> typeSelectText(const GridNode &node) const override;
    GridCell status(const std::vector<StartupItem> &items) const;
    std::pair<QString, double> impact(const std::vector<StartupItem> &items) const;

    // The items of every selected row in selection order; an item shows twice when its group is selected too.
    std::vector<StartupItem> selected() const;
    QString selectedTitle() const;
    // Every missing item of the whole list, selected or not.
    std::vector<StartupItem> leftovers() const;
    std::vector<StartupItem> togglable() const;
    // Switches the selected items, or explains why it can't and opens the desktop's startup settings.
    void toggle() const;

    NoticeBar *notice() const { return m_notice; }
    // Made the first time they are to show.
    NoticeBar *askNotice() const { return m_askNotice; }
    NoticeBar *accessNotice() const { return m_accessNotice; }

    // The items of a row: a group's, the one item, or none for a row without such a payload.
    static std::vector<StartupItem> itemsOf(const GridNode &node);
    // Each item once, by id, the first kept.
    static std::vector<StartupItem> distinct(const std::vector<StartupItem> &items);

protected:
    QString noMatchText(const QString &query) const override;
    // Whether the model is loading, then whether there is a search.
    QString emptyText() const override;
    void loadView() override;

private:
    struct Row;

    static const PageColumns<StartupPage, Row> &columnSet();
    void rebuildSoon();
    void updateNoticesSoon();
    QString displayName(const GridNode &node) const;
    const std::unordered_map<std::int32_t, const ProcSample *> &pidIndex() const;

    Openers m_openers;
    // The page's view owns it.
    QVBoxLayout *m_layout = nullptr;
    // The view owns them once made.
    QPointer<NoticeBar> m_notice;
    QPointer<NoticeBar> m_askNotice;
    QPointer<NoticeBar> m_accessNotice;
    bool m_rebuildPending = false;
    bool m_noticesPending = false;
    // Pid to process of the model's current snapshot; made at the first impact cell after each snapshot.
    mutable std::unordered_map<std::int32_t, const ProcSample *> m_pids;
    mutable bool m_pidsValid = false;
};

} // namespace corvint
