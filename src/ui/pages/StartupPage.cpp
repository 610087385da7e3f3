/*
 * Turns the model's startup items into a table of group rows and single rows, and sends the user's
 * changes back to the model. rebuild filters and groups the items and stores a copy of each group
 * or item as a node's payload; cells, sort keys, menus and toolbar actions later unpack that
 * payload. Changes go through the model, whose signals then queue one rebuild or one notice
 * update, however many arrive together. The layout exists only after loadView, so the notices are
 * decided from there on. The pid index points into the model's snapshot and has to be dropped on
 * each tick.
 */
#include "ui/pages/StartupPage.h"

#include "core/OutsideText.h"
#include "core/StartupList.h"
#include "core/StartupLoader.h"
#include "model/AppModel.h"
#include "model/Toast.h"
#include "platform/PlatformWords.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MenuBuilder.h"
#include "ui/kit/NoticeBar.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <set>

namespace corvint {

namespace {

// Shared by loadView and emptyText, so the words don't change between the first display and later
// updates during a load.
const QString kLoading = QStringLiteral("Reading what starts when you log in\u2026");
const QString kImpactTip = QStringLiteral("From the memory and CPU it's using right now.");
constexpr std::uint64_t kHighMemory = 314'572'800; // 300 MiB
constexpr std::uint64_t kLowMemory = 83'886'080;   // 80 MiB

// The pointer form of any_cast gives null for an empty payload or one of another type, where the
// reference form would throw. The result points into the node and lives no longer than its
// payload.
const StartupPage::Item *payloadOf(const GridNode &node)
{
    return std::any_cast<StartupPage::Item>(&node.payload);
}

GridCell secondaryText(QString text)
{
    GridCell cell;
    cell.text = std::move(text);
    cell.textColor = CellColor::secondaryLabel();
    return cell;
}

// An item whose program is gone is left out even if it could be switched here; it is offered for
// removal instead.
bool isSwitchable(const StartupItem &item)
{
    return item.canToggleHere && !item.missing;
}

// Sets the direction of a switch: one enabled item is enough to make the action a disable for all
// of them. An empty list counts as not enabled.
bool anyEnabled(const std::vector<StartupItem> &items)
{
    return std::any_of(items.begin(), items.end(), [](const StartupItem &i) { return i.enabled; });
}

// Used by the toolbar to judge a selection in which nothing can be switched here; items without a
// program say nothing about on or off.
std::vector<StartupItem> present(const std::vector<StartupItem> &items)
{
    std::vector<StartupItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out), [](const StartupItem &i) { return !i.missing; });
    return out;
}

// A hit in any one of the three fields is enough. The name of the group an item belongs to isn't
// searched.
bool matches(const StartupItem &item, const QString &query)
{
    return item.displayName.contains(query, Qt::CaseInsensitive) ||
           item.publisher.contains(query, Qt::CaseInsensitive) ||
           (item.label && item.label->contains(query, Qt::CaseInsensitive));
}

} // namespace

// What a node gives the columns: its payload as a group or as one item, and the items it stands for.
struct StartupPage::Row {
    // A Row is meant to be built for one call and dropped: node is a reference, and group and item
    // point into its payload. Only items is a copy of its own.
    const GridNode &node;
    const StartupGroup *group = nullptr;
    const StartupItem *item = nullptr;
    std::vector<StartupItem> items;

    // At most one of group and item is set. Both stay null for a node without a payload, and items
    // is then empty.
    explicit Row(const GridNode &node) : node(node), items(itemsOf(node))
    {
        if (const Item *payload = payloadOf(node)) {
            group = std::get_if<StartupGroup>(payload);
            item = std::get_if<StartupItem>(payload);
        }
    }
    // Null for a node without items.
    const StartupItem *first() const { return items.empty() ? nullptr : &items.front(); }
};

// Built on the first call and shared by all pages of this type. The functions capture nothing and
// get the page as an argument, so they must not rely on one page's state. The column list, the
// cells and the sort keys all come from this one set, which keeps their ids in step.
const PageColumns<StartupPage, StartupPage::Row> &StartupPage::columnSet()
{
    using Page = StartupPage;
    // The cells are asked only of a row with items; a sort key of any node.
    static const PageColumns<Page, Row> set({
        {{.id = QStringLiteral("name"),
          .title = QStringLiteral("Name"),
          .width = 300,
          .minWidth = 160,
          .canHide = false},
         [](const Page &, const Row &row) {
             // For a group, the first item stands in wherever the group has no value of its own:
             // the fallback symbol, the grey text and the tooltip.
             const StartupItem &first = row.items.front();
             GridCell cell;
             cell.text = OutsideText::isolated(row.group ? row.group->displayName : row.item->displayName);
             const std::optional<QString> &iconPath = row.group ? row.group->iconPath : row.item->iconPath;
             if (iconPath) {
                 const QPixmap icon = Icons::large(*iconPath);
                 // A path whose picture can't be loaded leaves the icon unset, so the symbol below
                 // takes its place.
                 if (!icon.isNull())
                     cell.icon = icon;
             }
             if (!cell.icon) {
                 // Missing is tested first, so a script that is gone shows the missing symbol, not
                 // the terminal.
                 cell.iconSymbol = first.missing      ? QStringLiteral("questionmark.app.dashed")
                                   : first.scriptPath ? QStringLiteral("terminal")
                                                      : QStringLiteral("gearshape");
             }
             // A group of three shows "(3)" after its name; a single item shows its detail there
             // instead, if it has one that isn't empty.
             if (row.group)
                 cell.suffix = QStringLiteral("(%1)").arg(row.group->items.size());
             else if (row.item->detail && !row.item->detail->isEmpty() && row.node.id == row.item->id)
                 cell.secondary = OutsideText::isolated(*row.item->detail);
             if (first.missing || !first.enabled) {
                 cell.textColor = CellColor::secondaryLabel();
                 // The grey name alone says it; a screen reader hears the word.
                 cell.accessibleNote = first.missing ? QStringLiteral("Program missing") : QStringLiteral("Disabled");
             }
             if (first.executablePath)
                 cell.tooltip = OutsideText::isolated(*first.executablePath);
             return cell;
         },
         [](const Page &page, const Row &row) { return SortKey::text(page.displayName(row.node)); }},
        {{.id = QStringLiteral("publisher"), .title = QStringLiteral("Publisher"), .width = 220, .minWidth = 44},
         [](const Page &, const Row &row) {
             QString text = row.group ? row.group->publisher : row.item->publisher;
             // The Status column already says that the program is missing, so this one shows the
             // vendor, or nothing when no vendor is known. The sort key below keeps the first
             // item's stored publisher, so the order can differ from the text shown.
             if (text == QLatin1String("Program missing"))
                 text = row.items.front().vendorName.value_or(QString());
             return secondaryText(OutsideText::isolated(text));
         },
         [](const Page &, const Row &row) { return SortKey::text(row.first() ? row.first()->publisher : QString()); }},
        {{.id = QStringLiteral("status"), .title = QStringLiteral("Status"), .width = 150, .minWidth = 44},
         [](const Page &page, const Row &row) { return page.status(row.items); },
         [](const Page &page, const Row &row) { return SortKey::text(page.status(row.items).text); }},
        {{.id = QStringLiteral("impact"),
          .title = QStringLiteral("Impact now"),
          .width = 120,
          .minWidth = 44,
          .descendingFirst = true},
         [](const Page &page, const Row &row) {
             // Text and level come from one call, so the words and the sort order agree. Sorting
             // goes by the level: High 0.9, Medium 0.5, Low 0.15, Not running 0. With
             // descendingFirst the heaviest rows come first.
             const auto [text, level] = page.impact(row.items);
             GridCell cell;
             cell.text = text;
             // Comparing a double with 0 is exact here, because impact returns that literal for
             // rows that aren't running.
             if (level == 0)
                 cell.textColor = CellColor::tertiaryLabel();
             cell.tooltip = kImpactTip;
             return cell;
         },
         [](const Page &page, const Row &row) { return SortKey::number(page.impact(row.items).second); }},
        {{.id = QStringLiteral("kind"),
          .title = QStringLiteral("Type"),
          .width = 150,
          .minWidth = 44,
          .hiddenByDefault = true},
         [](const Page &, const Row &row) { return secondaryText(row.item ? rawValue(row.item->kind) : QString()); },
         [](const Page &, const Row &row) {
             // A group's cell is blank in this column, yet the group still sorts by its first
             // item's type. The three columns after this one work the same way.
             return SortKey::text(row.first() ? rawValue(row.first()->kind) : QString());
         }},
        {{.id = QStringLiteral("when"),
          .title = QStringLiteral("Starts"),
          .width = 120,
          .minWidth = 44,
          .hiddenByDefault = true},
         [](const Page &, const Row &row) { return secondaryText(row.item ? rawValue(row.item->when) : QString()); },
         [](const Page &, const Row &row) {
             return SortKey::text(row.first() ? rawValue(row.first()->when) : QString());
         }},
        {{.id = QStringLiteral("scope"),
          .title = QStringLiteral("For"),
          .width = 90,
          .minWidth = 44,
          .hiddenByDefault = true},
         [](const Page &, const Row &row) { return secondaryText(row.item ? rawValue(row.item->scope) : QString()); },
         [](const Page &, const Row &row) {
             return SortKey::text(row.first() ? rawValue(row.first()->scope) : QString());
         }},
        {{.id = QStringLiteral("label"),
          .title = QStringLiteral("Label"),
          .width = 260,
          .minWidth = 44,
          .hiddenByDefault = true},
         [](const Page &, const Row &row) {
             return secondaryText(OutsideText::isolated(row.item ? row.item->label.value_or(QString()) : QString()));
         },
         [](const Page &, const Row &row) {
             return SortKey::text(row.first() ? row.first()->label.value_or(QString()) : QString());
         }},
    });
    return set;
}

// Static because the constructor passes the columns to the grid while the base class is still
// being built, before this page's own members exist.
const std::vector<GridColumn> &StartupPage::columns()
{
    return columnSet().grid();
}

StartupPage::StartupPage(AppModel &model, Openers openers)
    : TablePageBase(model,
                    std::make_unique<GridTableController>(QStringLiteral("startup3"), false, false, columns(),
                                                          QStringLiteral("name"), true, model.defaults(),
                                                          model.clock()),
                    nullptr, Follows::ownSignals),
      m_openers(std::move(openers))
{
    // The button's callback holds a QPointer, which turns null when the page is destroyed, so a
    // late click does nothing. The callbacks posted or stored elsewhere in this class use the same
    // guard.
    QPointer<StartupPage> self(this);
    m_notice = new NoticeBar(QStringLiteral("Apps that open at login are missing because macOS hasn't let Corvint use "
                                            "System Events. Turn on System Events under Corvint in Privacy & "
                                            "Security > Automation, then refresh."),
                             QStringLiteral("Open Automation Settings"),
                             QStringLiteral("exclamationmark.triangle.fill"), nullptr, [self] {
                                 if (self && self->m_openers.automationSettings)
                                     self->m_openers.automationSettings();
                             });
    // Hidden explicitly, because Qt shows the other children along with their parent, while one
    // hidden this way stays hidden until updateNotices shows it.
    m_notice->hide();
    // Only drops the pid index; the page redraws nothing on a tick.
    connect(&model, &AppModel::ticks, this, [this] { m_pidsValid = false; });
}

StartupPage::~StartupPage()
{
    // The notice waits in no view until the page's view is made.
    delete m_notice;
}

void StartupPage::loadView()
{
    GridTableController &table = grid();
    // The toolbar's labels and enabled states depend on the selection, so each change of it is
    // passed on.
    connect(&table, &GridTableController::selectedRowsChanged, this, [this] { notifyStateChange(); });
    TablePageBase::loadView();
    // Until the first load reports, whatever the search.
    table.setEmptyMessage(kLoading);

    // The notices stack above the table in one column. Their fixed vertical policy keeps them at
    // their natural height, and the stretch of 1 gives the rest to the table.
    auto *frame = new QWidget;
    m_layout = new QVBoxLayout(frame);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_notice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->addWidget(m_notice);
    m_layout->addWidget(table.view(), 1);
    // Has to come before the call to updateNotices at the end, which returns at once without a
    // frame.
    setFrame(frame);

    // Each signal refreshes only what depends on it. Permission changes touch the notices alone;
    // new items touch both, since the disk access notice also depends on whether the list is
    // empty; a busy change alters the Status cells, and a loading change the empty text.
    connect(&m_model, &AppModel::loginItemsDeniedChanged, this, [this] { updateNoticesSoon(); });
    connect(&m_model, &AppModel::startupFullyReadableChanged, this, [this] { updateNoticesSoon(); });
    connect(&m_model, &AppModel::startupItemsChanged, this, [this] {
        updateNoticesSoon();
        rebuildSoon();
    });
    connect(&m_model, &AppModel::startupBusyChanged, this, [this] { rebuildSoon(); });
    connect(&m_model, &AppModel::startupLoadingChanged, this, [this] { updateEmptyText(); });

    // The signals report later changes only, so the present state is read once here.
    updateNotices();
}

std::optional<QString> StartupPage::typeSelectText(const GridNode &node) const
{
    if (!payloadOf(node))
        return std::nullopt;
    return displayName(node);
}

// Queues one rebuild for later, however many signals arrive before it runs. For example, an items
// change and a busy change in the same turn lead to a single rebuild.
void StartupPage::rebuildSoon()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QPointer<StartupPage> self(this);
    m_model.timers().post([self] {
        if (!self)
            return;
        // Cleared before the rebuild, so that a change signalled while it runs can queue another
        // instead of being lost.
        self->m_rebuildPending = false;
        self->rebuild();
    });
}

// Works like rebuildSoon but with its own flag, so that a waiting rebuild doesn't swallow a notice
// update or the other way round.
void StartupPage::updateNoticesSoon()
{
    if (m_noticesPending)
        return;
    m_noticesPending = true;
    QPointer<StartupPage> self(this);
    m_model.timers().post([self] {
        if (!self)
            return;
        self->m_noticesPending = false;
        self->updateNotices();
    });
}

QString StartupPage::noMatchText(const QString &query) const
{
    return QStringLiteral("Nothing matches \u201c%1\u201d.").arg(query);
}

QString StartupPage::emptyText() const
{
    // Tested before the search, because until the load ends an empty table doesn't prove that
    // nothing matches.
    if (m_model.startupLoading())
        return kLoading;
    // A search that finds nothing says so, not that nothing starts.
    return query().isEmpty() ? QStringLiteral("Nothing starts by itself.") : noMatchText(query());
}

void StartupPage::pageDidAppear()
{
    // Appearing leaves a recent list alone, while the Refresh action forces a new read. Either way
    // the result arrives through the model's change signals.
    m_model.loadStartup(AppModel::Reload::ifStale, {});
}

// Filters first and groups afterwards, so a group holds only its matching items. With four items
// of which one matches, the search shows that item as a plain row without a parent.
void StartupPage::rebuild()
{
    StartupList kept;
    const std::vector<StartupItem> &all = m_model.startupItems();
    if (query().isEmpty()) {
        kept.items = all;
    } else {
        for (const StartupItem &item : all) {
            if (matches(item, query()))
                kept.items.push_back(item);
        }
    }
    GridNode::List roots;
    for (StartupGroup &group : kept.groups()) {
        if (group.items.size() == 1) {
            StartupItem only = group.items.front();
            // The id is copied out before the item is moved into the payload. Reading it within
            // the make call could see a moved-from item, since C++ doesn't fix the order in which
            // arguments are evaluated.
            QString id = only.id;
            roots.push_back(GridNode::make(std::move(id), GridNode::Kind::row, Item(std::move(only))));
            continue;
        }
        // The children are copied from the group before the group itself is moved into the
        // parent's payload below; the other order would leave nothing to copy.
        GridNode::List children;
        for (const StartupItem &item : group.items)
            children.push_back(GridNode::make(item.id, GridNode::Kind::row, Item(item)));
        // The prefix keeps the parent's id apart from an item id with the same text.
        QString id = QStringLiteral("group:") + group.id;
        roots.push_back(
            GridNode::make(std::move(id), GridNode::Kind::row, Item(std::move(group)), std::move(children)));
    }
    grid().update(std::move(roots));
    // The toolbar also depends on the list itself, for instance for the number of leftovers, so it
    // is told even if the selection stays the same.
    notifyStateChange();
}

// Chooses which notice to show, makes it if needed and then puts the Tab order right. At most one
// notice is visible: ask needs the setting off, denied needs it on, and access needs both of the
// others to be false.
void StartupPage::updateNotices()
{
    if (!frame())
        return;
    const StartupLoader::Capabilities caps = m_model.startupCapabilities();
    const bool allowed = m_model.defaults().boolValue(SettingsKeys::loginItemsAllowed);
    const bool readable = m_model.startupFullyReadable();
    // For example, when consent is needed and the setting is off, a list that isn't fully readable
    // gives ask, while a fully readable one gives no notice at all.
    const bool ask = caps.loginItemsNeedConsent && !allowed && !readable;
    const bool denied = caps.loginItemsNeedConsent && m_model.loginItemsDenied() && allowed;
    const bool access = caps.hasBackgroundTaskDatabase && !readable && !m_model.startupItems().empty() &&
                        !m_model.defaults().boolValue(SettingsKeys::hideStartupAccessNote) && !ask && !denied;

    QPointer<StartupPage> self(this);
    // This notice and the disk access one are made when first needed and then kept; later calls
    // only show or hide them.
    if (ask && !m_askNotice) {
        m_askNotice = new NoticeBar(
            QStringLiteral("Corvint can also list the apps that open when you log in. macOS will ask once whether "
                           "Corvint may read them through System Events."),
            QStringLiteral("Show Login Apps"), QStringLiteral("info.circle"), nullptr, [self] {
                if (!self)
                    return;
                // The setting is stored first, so the queued update finds it on and hides this
                // notice. That update is posted, so the bar isn't changed while its own button is
                // still handling the click. The reload is forced because a recent list was read
                // without this permission.
                self->m_model.defaults().set(SettingsKeys::loginItemsAllowed, true);
                self->updateNoticesSoon();
                self->m_model.loadStartup(AppModel::Reload::evenIfRecent, {});
            });
        m_askNotice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_layout->insertWidget(0, m_askNotice);
    }
    if (access && !m_accessNotice) {
        m_accessNotice = new NoticeBar(
            QStringLiteral("Items you turned off in System Settings > Login Items can still show as on here. With Full "
                           "Disk Access, Corvint reads them exactly."),
            QStringLiteral("Open Settings"), QStringLiteral("info.circle"),
            [self] {
                // Only records the choice; the condition for access reads it on the next update,
                // and in later runs as far as the setting is kept.
                if (self)
                    self->m_model.defaults().set(SettingsKeys::hideStartupAccessNote, true);
            },
            [self] {
                if (self && self->m_openers.fullDiskAccessSettings)
                    self->m_openers.fullDiskAccessSettings();
            });
        m_accessNotice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The position is looked up because it depends on whether the ask notice exists: with only
        // the denied notice above the table the new one goes to index 1, with both it goes to
        // index 2.
        m_layout->insertWidget(m_layout->indexOf(m_notice) + 1, m_accessNotice);
    }
    if (m_askNotice)
        m_askNotice->setVisible(ask);
    m_notice->setVisible(denied);
    if (m_accessNotice)
        m_accessNotice->setVisible(access);

    // Tab reaches the notices above the table before its rows and titles (the table's own order), however late a
    // notice was made: a widget made late joins the end of the window's Tab order. The walk starts where the
    // table's did.
    GridOutlineView *rows = grid().outline();
    std::vector<QWidget *> stops;
    // Goes through the layout from top to bottom, so the buttons follow the visible order. Hidden
    // notices are included, which is harmless as Tab passes over hidden widgets. The table's view
    // fails the cast and is skipped.
    for (int i = 0; i < m_layout->count(); ++i) {
        if (const auto *bar = qobject_cast<NoticeBar *>(m_layout->itemAt(i)->widget()))
            stops.insert(stops.end(), bar->buttons().begin(), bar->buttons().end());
    }
    stops.push_back(rows);
    stops.push_back(rows->header());
    // Walks back to the nearest widget that takes focus and isn't one of the stops. A stop must
    // not serve as the start, since it would then appear twice in the chain. The walk ends at the
    // rows themselves if it comes full circle.
    QWidget *before = rows->previousInFocusChain();
    while (before != rows &&
           (before->focusPolicy() == Qt::NoFocus || std::find(stops.begin(), stops.end(), before) != stops.end()))
        before = before->previousInFocusChain();
    // After a full circle there is no outside widget to attach to, and the chain simply begins
    // with the first stop.
    if (before != rows)
        stops.insert(stops.begin(), before);
    // Each call places the second widget right after the first, so the pairs have to run from
    // front to back. With an outside widget, one button, the rows and the header, that makes three
    // calls.
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

// Returns copies, so the result outlives the node: all items of a group, the one item of a single
// row, or nothing for a node without a payload.
std::vector<StartupItem> StartupPage::itemsOf(const GridNode &node)
{
    const Item *item = payloadOf(node);
    if (!item)
        return {};
    if (const auto *group = std::get_if<StartupGroup>(item))
        return group->items;
    return {std::get<StartupItem>(*item)};
}

// Keeps the first of each id and the order. A selected group with items a and b plus its selected
// child b gives a, b, b; this makes it a, b, so the model isn't asked to change b twice.
std::vector<StartupItem> StartupPage::distinct(const std::vector<StartupItem> &items)
{
    std::vector<StartupItem> out;
    QSet<QString> seen;
    for (const StartupItem &item : items) {
        if (!seen.contains(item.id)) {
            seen.insert(item.id);
            out.push_back(item);
        }
    }
    return out;
}

// Gives the stored name without the isolation that the Name cell adds, for sorting, type select
// and titles.
QString StartupPage::displayName(const GridNode &node) const
{
    const Item *item = payloadOf(node);
    if (!item)
        return {};
    if (const auto *group = std::get_if<StartupGroup>(item))
        return group->displayName;
    return std::get<StartupItem>(*item).displayName;
}

GridCell StartupPage::cell(const GridNode &node, const QString &column) const
{
    if (!payloadOf(node))
        return {};
    // A group could hold no items, and the cell functions read the front one, so such a row gets
    // an empty cell here.
    const Row row(node);
    return row.items.empty() ? GridCell{} : columnSet().cell(*this, row, column);
}

// The order of the tests is the order of importance: a change under way hides all else, then a
// wholly missing program, then the count for several items, and last the state of a single one.
GridCell StartupPage::status(const std::vector<StartupItem> &items) const
{
    const std::set<QString> &busy = m_model.startupBusy();
    if (std::any_of(items.begin(), items.end(), [&](const StartupItem &i) { return busy.count(i.id) > 0; }))
        return secondaryText(QStringLiteral("Changing\u2026"));
    // Also true for an empty list. A sort key may be asked for a node without items, and this
    // return keeps it from reaching items.front() below.
    if (std::all_of(items.begin(), items.end(), [](const StartupItem &i) { return i.missing; })) {
        GridCell cell = secondaryText(QStringLiteral("Program missing"));
        cell.tooltip = QStringLiteral("The app this belonged to was deleted. Clean Up Leftovers removes it.");
        return cell;
    }
    // Missing items still count in the total. With two of three enabled, the text is "2 of 3
    // enabled".
    if (items.size() > 1) {
        const auto enabled = std::count_if(items.begin(), items.end(), [](const StartupItem &i) { return i.enabled; });
        GridCell cell;
        if (enabled == qsizetype(items.size()))
            cell.text = QStringLiteral("Enabled");
        else if (enabled > 0)
            cell.text = QStringLiteral("%1 of %2 enabled").arg(enabled).arg(items.size());
        else
            cell = secondaryText(QStringLiteral("Disabled"));
        return cell;
    }
    const StartupItem &only = items.front();
    if (only.enabled) {
        GridCell cell;
        cell.text = QStringLiteral("Enabled");
        return cell;
    }
    // An item that is off without a recorded reason reads the same as one switched off by the
    // user; other reasons use the item's own wording.
    if (!only.offReason || *only.offReason == StartupItem::OffReason::switchedOff)
        return secondaryText(QStringLiteral("Disabled"));
    return secondaryText(only.statusText());
}

// Maps pids to the samples of the current snapshot. It is filled on the first request after a tick
// and then shared, because the cell and the sort key of every row ask for it. The pointers must
// not be kept beyond the snapshot they came from.
const std::unordered_map<std::int32_t, const ProcSample *> &StartupPage::pidIndex() const
{
    if (!m_pidsValid) {
        m_pids.clear();
        const std::vector<ProcSample> &processes = m_model.snapshot().processes;
        m_pids.reserve(processes.size());
        // emplace keeps the earlier entry if a pid appears twice.
        for (const ProcSample &process : processes)
            m_pids.emplace(process.pid, &process);
        m_pidsValid = true;
    }
    return m_pids;
}

// Adds up what the running processes of all the items use and sorts the sum into a level. Two
// items at 160 MiB each are Medium alone, but their group has 320 MiB and is High.
std::pair<QString, double> StartupPage::impact(const std::vector<StartupItem> &items) const
{
    // A set, so that a process listed by two items of a group is counted once.
    std::set<std::int32_t> pids;
    for (const StartupItem &item : items)
        pids.insert(item.runningPids.begin(), item.runningPids.end());
    const auto &index = pidIndex();
    bool found = false;
    std::uint64_t memory = 0;
    double cpu = 0;
    for (const std::int32_t pid : pids) {
        const auto it = index.find(pid);
        // A pid that isn't in the snapshot adds nothing; if none is found, the row counts as not
        // running.
        if (it == index.end())
            continue;
        // Kept apart from the sums, so that a process with no measurable use still reads Low and
        // not "Not running".
        found = true;
        memory += it->second->memory;
        cpu += it->second->cpu;
    }
    if (!found)
        return {QStringLiteral("Not running"), 0};
    // Either limit alone is enough for High, while Low needs both values to be small. At 60 MiB, a
    // cpu of 0.06 is High, 0.02 is Medium and 0.01 is Low. Exactly 300 MiB isn't High by memory,
    // and exactly 80 MiB can still be Low.
    if (memory > kHighMemory || cpu > 0.05)
        return {QStringLiteral("High"), 0.9};
    if (cpu <= 0.01 && memory <= kLowMemory)
        return {QStringLiteral("Low"), 0.15};
    return {QStringLiteral("Medium"), 0.5};
}

SortKey StartupPage::sortKey(const GridNode &node, const QString &column) const
{
    // Nodes without items get this far too, which is why the sort functions go through first() or
    // accept an empty list. A column without a key of its own falls back to the name.
    std::optional<SortKey> key = columnSet().sortKey(*this, Row(node), column);
    return key ? *std::move(key) : SortKey::text(displayName(node));
}

// Builds the menu for all the items behind the given rows. Switching and removing act on every
// item they apply to; showing files and searching use the first item only. Without any items there
// is no menu.
std::unique_ptr<QMenu> StartupPage::menu(const GridNode::List &nodes)
{
    std::vector<StartupItem> items;
    for (const GridNode::Ptr &node : nodes) {
        const std::vector<StartupItem> own = itemsOf(*node);
        items.insert(items.end(), own.begin(), own.end());
    }
    if (items.empty())
        return nullptr;
    const StartupItem first = items.front();
    std::vector<StartupItem> switchable;
    std::copy_if(items.begin(), items.end(), std::back_inserter(switchable), isSwitchable);
    const bool anyMissing = std::any_of(items.begin(), items.end(), [](const StartupItem &i) { return i.missing; });
    const bool anyPresent = std::any_of(items.begin(), items.end(), [](const StartupItem &i) { return !i.missing; });
    // Read now and captured as text, so the action names the rows that were selected when the menu
    // opened. The handlers below hold copies for the same reason: they run after this function has
    // returned.
    const QString title = selectedTitle();
    QPointer<StartupPage> self(this);
    QPointer<AppModel> model(&m_model);

    MenuBuilder builder;
    if (!switchable.empty()) {
        // One enabled item among the switchable ones makes this Disable for all of them; only when
        // all are off does it read Enable.
        const bool on = !anyEnabled(switchable);
        builder.item(on ? QStringLiteral("Enable") : QStringLiteral("Disable"),
                     on ? QStringLiteral("checkmark.circle") : QStringLiteral("nosign"), true, false,
                     [model, targets = distinct(switchable), on, title] {
                         if (model)
                             model->setStartup(targets, on, title);
                     });
    } else if (anyPresent) {
        // Offered when nothing can be switched here but at least one program is present. A
        // selection of missing programs gets only the removal below.
        builder.item(QStringLiteral("Change in System Settings\u2026"), QStringLiteral("gearshape"), true, false,
                     [open = m_openers.loginItemsSettings] {
                         if (open)
                             open();
                     });
    }
    // Not an alternative to the entries above: a mixed selection gets both, each with its own
    // share of the items.
    if (anyMissing) {
        std::vector<StartupItem> missing;
        std::copy_if(items.begin(), items.end(), std::back_inserter(missing),
                     [](const StartupItem &i) { return i.missing; });
        builder.item(QStringLiteral("Remove\u2026"), QStringLiteral("trash"), true, false,
                     [model, targets = distinct(missing), title] {
                         if (model)
                             model->removeStartup(targets, title);
                     });
    }
    builder.separator();
    // The icon's path is preferred to the app's. The entry is left out for a missing program,
    // while the launch file below is still offered.
    const std::optional<QString> revealPath = first.iconPath ? first.iconPath : first.appPath;
    if (revealPath && !first.missing) {
        builder.item(PlatformWords::apply(QStringLiteral("Show in Finder")), QStringLiteral("folder"), true, false,
                     [open = m_openers.reveal, path = *revealPath] {
                         if (open)
                             open(path);
                     });
    }
    if (first.plistPath) {
        builder.item(QStringLiteral("Show Launch File"), QStringLiteral("doc"), true, false,
                     [open = m_openers.reveal, path = *first.plistPath] {
                         if (open)
                             open(path);
                     });
    }
    // The label is preferred as the search term, with the display name as the fallback.
    builder.item(QStringLiteral("Search Online"), QStringLiteral("magnifyingglass"), true, false,
                 [open = m_openers.searchOnline, name = first.label.value_or(first.displayName)] {
                     if (open)
                         open(name);
                 });
    // Takes the first process of the first item that has one, so a stopped item at the front
    // doesn't hide the entry.
    std::optional<std::int32_t> firstPid;
    for (const StartupItem &item : items) {
        if (!item.runningPids.empty()) {
            firstPid = item.runningPids.front();
            break;
        }
    }
    if (firstPid) {
        builder.item(QStringLiteral("Show Processes"), QStringLiteral("list.bullet"), true, false,
                     [model, pid = *firstPid] {
                         if (!model)
                             return;
                         model->showDetails(pid);
                     });
    }
    // The caller takes ownership of the menu.
    return std::unique_ptr<QMenu>(builder.build());
}

// Can contain an item twice when a group and one of its children are both selected; callers apply
// distinct before they change anything.
std::vector<StartupItem> StartupPage::selected() const
{
    std::vector<StartupItem> out;
    for (const GridNode::Ptr &node : grid().selectedNodes()) {
        const std::vector<StartupItem> own = itemsOf(*node);
        out.insert(out.end(), own.begin(), own.end());
    }
    return out;
}

QString StartupPage::selectedTitle() const
{
    const GridNode::List nodes = grid().selectedNodes();
    if (nodes.empty())
        return {};
    if (nodes.size() == 1)
        return displayName(*nodes.front());
    // Counts the selected rows, not the items behind them: one group of five gives the group's
    // name, and two such groups give "2 items".
    return QStringLiteral("%1 items").arg(nodes.size());
}

// Looks through the model's full list, so a search that hides some leftovers doesn't keep them
// from being counted or removed.
std::vector<StartupItem> StartupPage::leftovers() const
{
    std::vector<StartupItem> out;
    const std::vector<StartupItem> &all = m_model.startupItems();
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const StartupItem &i) { return i.missing; });
    return out;
}

std::vector<StartupItem> StartupPage::togglable() const
{
    std::vector<StartupItem> out;
    const std::vector<StartupItem> chosen = selected();
    std::copy_if(chosen.begin(), chosen.end(), std::back_inserter(out), isSwitchable);
    return out;
}

// Switches what can be switched here; otherwise explains why not, if an item has a note, and opens
// the system's settings. Items in the selection that can't be switched are passed over as long as
// one can.
void StartupPage::toggle() const
{
    const std::vector<StartupItem> targets = togglable();
    if (!targets.empty()) {
        // With one item on and two off, all three are asked to turn off, and once that is done the
        // next press turns all three on.
        m_model.setStartup(distinct(targets), !anyEnabled(targets), selectedTitle());
        return;
    }
    // Shows the first note found and stops, so a large selection doesn't raise a series of
    // messages.
    for (const StartupItem &item : selected()) {
        if (item.toggleNote) {
            m_model.notify(Toast::info(*item.toggleNote), 5);
            break;
        }
    }
    if (m_openers.loginItemsSettings)
        m_openers.loginItemsSettings();
}

std::vector<ToolbarAction> StartupPage::toolbarActions() const
{
    QPointer<const StartupPage> self(this);
    // Uses self unchecked, so callers have to test it first, as the label does. If nothing can be
    // switched here, the present items decide the label.
    const auto toggleItems = [self] {
        std::vector<StartupItem> items = self->togglable();
        return items.empty() ? present(self->selected()) : items;
    };

    ToolbarAction toggle;
    toggle.id = QStringLiteral("toggle");
    toggle.title = QStringLiteral("Disable");
    toggle.symbol = QStringLiteral("nosign");
    toggle.tooltip = QStringLiteral("Stop it starting by itself at your next login, or let it again");
    // Enabled even for items that can't be switched here, because toggle then leads to the
    // system's settings. A selection of missing programs alone leaves it disabled.
    toggle.isEnabled = [self] { return self && !present(self->selected()).empty(); };
    // Worked out again at each call, so the word follows the selection; the fixed title and symbol
    // above are only the starting values.
    toggle.label = [self, toggleItems]() -> std::pair<QString, QString> {
        if (self && anyEnabled(toggleItems()))
            return {QStringLiteral("Disable"), QStringLiteral("nosign")};
        return {QStringLiteral("Enable"), QStringLiteral("checkmark.circle")};
    };
    toggle.perform = [self] {
        if (self)
            self->toggle();
    };

    ToolbarAction cleanup;
    cleanup.id = QStringLiteral("cleanup");
    cleanup.title = QStringLiteral("Clean Up Leftovers");
    cleanup.symbol = QStringLiteral("sparkles");
    cleanup.tooltip = QStringLiteral("Remove what deleted apps left behind");
    cleanup.isEnabled = [self] { return self && !self->leftovers().empty(); };
    cleanup.label = [self]() -> std::pair<QString, QString> {
        // A page that is gone counts as having no leftovers and gives the plain title. One
        // leftover reads "Clean Up 1 Leftover", four read "Clean Up 4 Leftovers".
        const std::size_t n = self ? self->leftovers().size() : 0;
        if (n == 0)
            return {QStringLiteral("Clean Up Leftovers"), QStringLiteral("sparkles")};
        return {(n == 1 ? QStringLiteral("Clean Up %1 Leftover") : QStringLiteral("Clean Up %1 Leftovers")).arg(n),
                QStringLiteral("sparkles")};
    };
    // Collects the leftovers again at the click, so what is removed matches the list at that
    // moment and not the number last shown.
    cleanup.perform = [self] {
        if (self)
            self->m_model.removeStartup(distinct(self->leftovers()), QStringLiteral("the leftovers"));
    };

    ToolbarAction refresh;
    refresh.id = QStringLiteral("refresh");
    refresh.title = QStringLiteral("Refresh");
    refresh.symbol = QStringLiteral("arrow.clockwise");
    refresh.tooltip = QStringLiteral("Read the startup items again");
    refresh.isEnabled = [] { return true; };
    refresh.perform = [self] {
        if (self)
            self->m_model.loadStartup(AppModel::Reload::evenIfRecent, {});
    };
    return {toggle, cleanup, refresh};
}

} // namespace corvint
