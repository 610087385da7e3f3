/*
 * Exercises the processes page, from its static helpers up to the page hosted in a PageContainer.
 * Tests on the fixture write groups into the model with showGroups(), which also has the page take
 * them into its store, and then read cards, rows and selection back from the view. Clicks and keys
 * are sent as Qt events, and their effects are read from the store, the saved settings or the logs
 * of the fakes. The apps card is open from the start while the others are closed, so tests that
 * need background rows open that card or search.
 */
#include "support/StoreFixture.h"

#include "platform/SettingsKeys.h"
#include "ui/declarative/processes/AppsPageController.h"
#include "ui/declarative/processes/ColumnTitle.h"
#include "ui/declarative/processes/ColumnsMenu.h"
#include "ui/declarative/processes/ProcessInspector.h"
#include "ui/declarative/processes/ProcessRowView.h"
#include "ui/declarative/processes/ProcessesView.h"
#include "ui/declarative/processes/SectionCard.h"
#include "ui/declarative/processes/VitalsStrip.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/RowButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/StatusTag.h"
#include "ui/shell/PageContainer.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace corvint;
using namespace corvint::test;

namespace {

// Memory is 50 MiB for each process, so totals are easy to foresee: three of them make 150.0 MB.
ProcSample busy(std::int32_t pid, const QString &name, double cpu)
{
    ProcSample p = member(pid, name);
    p.cpu = cpu;
    p.memory = 50u << 20;
    return p;
}

// Groups of one busy process each, named "<prefix><i>", busiest first.
std::vector<ProcessGroup> many(ProcessSection section, const QString &prefix, int count, std::int32_t firstPid)
{
    // CPU falls by 0.001 per row, so a count of 3 gives 0.003, 0.002 and 0.001 and the default
    // sort keeps the order built here. Pids run on from firstPid, so two calls in one test need
    // ranges that do not overlap.
    std::vector<ProcessGroup> out;
    for (int i = 0; i < count; ++i) {
        const QString name = prefix + QString::number(i);
        out.push_back(makeGroup(name, section, name, {busy(firstPid + i, name, 0.001 * (count - i))}));
    }
    return out;
}

// Each case changes only the figures it is about and leaves the rest at the defaults of Vitals,
// then looks at one card by its position: 0 CPU, 1 memory, 2 disk, 3 network.
TEST(VitalsStripTest, cardsFollowTheMachinesFigures)
{
    struct Case {
        const char *what;
        Vitals vitals;
        int card;
        QString value;
        std::optional<QString> detail;
        bool detailCritical;
        bool alert;
    };
    // Lets a table entry build its Vitals in place: the edit runs on a fresh default value, so no
    // case carries over figures from another.
    auto vitals = [](auto edit) {
        Vitals v;
        edit(v);
        return v;
    };
    const Case cases[] = {
        {"no cores yet", vitals([](Vitals &v) { v.cpu = 0.125; }), 0, "12%", QString(" "), false, false},
        {"eight cores", vitals([](Vitals &v) { v.cores = 8; }), 0, "0%", QString("8 cores"), false, false},
        {"no memory total", vitals([](Vitals &v) { v.memoryUsed = 3u << 30; }), 1, "3.00 GB", std::nullopt, false,
         false},
        {"16 GiB loses its zero decimals", vitals([](Vitals &v) {
             // The literal is 64 bits wide because 16 GiB does not fit in 32. Pressure level 2
             // leaves the total as the detail and raises no alert.
             v.memoryTotal = 16ull << 30;
             v.pressureLevel = 2;
         }),
         1, "0 B", QString("of 16 GB"), false, false},
        {"15.5 GiB keeps its decimals", vitals([](Vitals &v) { v.memoryTotal = 31ull << 29; }), 1, "0 B",
         QString("of 15.50 GB"), false, false},
        {"pressure 4", vitals([](Vitals &v) {
             // At level 4 the warning takes the place of "of 16 GB", and both the critical and the
             // alert flag are set.
             v.memoryTotal = 16ull << 30;
             v.pressureLevel = 4;
         }),
         1, "0 B", QString("Pressure high"), true, true},
        {"disk read plus written", vitals([](Vitals &v) {
             // 300 KiB and 200 KiB make 512,000 bytes per second, which reads 500 KB/s because
             // disk figures count in steps of 1024.
             v.diskRead = 300 * 1024;
             v.diskWrite = 200 * 1024;
         }),
         2, "500 KB/s", std::nullopt, false, false},
        {"network in plus out", vitals([](Vitals &v) {
             // 1000 + 500 bytes per second are 12,000 bits, shown as 12 Kbps: network figures are
             // in bits and count in steps of 1000.
             v.netIn = 1000;
             v.netOut = 500;
         }),
         3, "12 Kbps", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const VitalCard::Content card = VitalsStrip::cards(c.vitals)[static_cast<std::size_t>(c.card)];
        EXPECT_EQ(card.value, c.value);
        EXPECT_EQ(card.detail, c.detail);
        EXPECT_EQ(card.detailCritical, c.detailCritical);
        EXPECT_EQ(card.alert, c.alert);
    }

    // The same rates again, now for the two directions that each card lists apart. 1000 bytes per
    // second received reads 8 Kbps and 500 sent reads 4 Kbps, adding up to the 12 above.
    Vitals v;
    v.diskRead = 300 * 1024;
    v.diskWrite = 200 * 1024;
    v.netIn = 1000;
    v.netOut = 500;
    const auto cards = VitalsStrip::cards(v);
    EXPECT_EQ(cards[2].inOut, (InOut::Figures{"300 KB/s", "200 KB/s", "Read", "Written"}));
    EXPECT_EQ(cards[3].inOut, (InOut::Figures{"8 Kbps", "4 Kbps", "Received", "Sent"}));
    QStringList titles;
    std::vector<std::optional<double>> tops;
    std::vector<double> floors;
    for (const VitalCard::Content &card : cards) {
        titles << card.title;
        tops.push_back(card.top);
        floors.push_back(card.floor);
    }
    EXPECT_EQ(titles, QStringList({"CPU", "Memory", "Disk", "Network"}));
    // Memory alone has a fixed top, 1.0, since its figure is a share of a known total; the others
    // have no upper limit set.
    EXPECT_EQ(tops, (std::vector<std::optional<double>>{std::nullopt, 1.0, std::nullopt, std::nullopt}));
    // The disk floor is 1 MiB and the network floor 64 KiB, both in bytes.
    EXPECT_EQ(floors, (std::vector<double>{0.25, 0, 1048576, 65536}));
}

// Only a count of exactly one takes the singular, so zero reads "0 services". The apps wording has
// no noun and stays the same for any count.
TEST(SectionCardTest, subtitlesCountTheRowsOfTheirSection)
{
    struct Case {
        ProcessSection section;
        std::size_t rows;
        QString subtitle;
    } cases[] = {
        {ProcessSection::apps, 0, "0 open"},           {ProcessSection::apps, 1, "1 open"},
        {ProcessSection::apps, 12, "12 open"},         {ProcessSection::background, 1, "1 program"},
        {ProcessSection::background, 3, "3 programs"}, {ProcessSection::system, 1, "1 service"},
        {ProcessSection::system, 0, "0 services"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SectionCard::subtitle(c.section, c.rows), c.subtitle) << c.rows;
    EXPECT_EQ(SectionCard::title(ProcessSection::system), "Linux");
}

TEST(ColumnsMenuTest, turningColumnsOnAndOff)
{
    using M = Metric;
    // A column turned on goes to its fixed place and not to the end: energy lands between CPU and
    // GPU, and the list passed in the wrong order comes back sorted.
    EXPECT_EQ(ColumnsMenu::turnedOn({M::gpu, M::cpu}, M::energy), (std::vector<M>{M::cpu, M::energy, M::gpu}));
    // Turning on a column that is already there must not add it twice.
    EXPECT_EQ(ColumnsMenu::turnedOn({M::cpu}, M::cpu), (std::vector<M>{M::cpu}));
    EXPECT_EQ(ColumnsMenu::turnedOff({M::cpu, M::memory, M::disk}, M::memory), (std::vector<M>{M::cpu, M::disk}));
    // An empty optional means the change is refused, which differs from an empty list; a table
    // without columns can't be reached this way.
    EXPECT_EQ(ColumnsMenu::turnedOff({M::gpu}, M::gpu), std::nullopt) << "the last column stays";
    // Duplicates go together, so a list holding a column twice still loses it with one call.
    EXPECT_EQ(ColumnsMenu::turnedOff({M::cpu, M::cpu, M::gpu}, M::cpu), (std::vector<M>{M::gpu}));
}

class DeclarativeProcessesTest : public StoreFixture {
protected:
    // Hands these groups to the model and brings the page into view.
    void showGroups(const std::vector<ProcessGroup> &groups, std::uint64_t memoryTotal = 16ull << 30)
    {
        // The snapshot's processes and the groups are two views of the same data, so the processes
        // are rebuilt from the members of the groups. Filling only one of them would leave the
        // page with groups whose processes the snapshot lacks.
        Snapshot &s = AppModelAccess::snapshot(*model);
        s.time = 1.7e9 + 100;
        s.processes.clear();
        for (const ProcessGroup &g : groups)
            s.processes.insert(s.processes.end(), g.members.begin(), g.members.end());
        s.system.memory.total = memoryTotal;
        AppModelAccess::groups(*model) = groups;
        // Appearing makes the page take in what was just written, so calling showGroups() again
        // replaces the rows. A test that wants to change figures on a page already showing writes
        // to the model and calls ingest() itself.
        page.pageDidAppear();
    }

    ProcessesView &view() { return static_cast<ProcessesView &>(*page.view()); }
    ProcessesStore &pageStore() { return page.store(); }
    std::optional<QString> selection() { return pageStore().selection(); }

    // Presses a key on the list and says whether the list took it.
    bool press(Qt::Key key)
    {
        // sendEvent() runs the handlers before it returns, so the accepted flag can be read
        // straight away. QApplication passes an ignored key press on to the parent widgets, which
        // the Escape check relies on.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&view().scrollArea(), &event);
        return event.isAccepted();
    }

    // Asks each section's card in turn. The id has to name a row that has a widget at the moment,
    // which in a long section holds only for rows in view.
    ProcessRowView &rowView(const QString &id)
    {
        for (ProcessSection section : allProcessSections) {
            if (ProcessRowView *found = view().card(section).rowView(id))
                return *found;
        }
        ADD_FAILURE() << "no row view for " << id.toStdString();
        static ProcessRowView *none = nullptr;
        return *none;
    }

    AppsPageController page{*model};
};

// Energy steps up at 0.5, 5 and 20, and each limit belongs to the higher level: 4.99 is low and 5
// is normal. NaN counts as quiet. For CPU, disk and network, a figure that would read as zero is
// quiet even when it is slightly above zero, such as a CPU share of 0.0004, which is 0.04 %.
TEST_F(DeclarativeProcessesTest, metricLevelsAndCells)
{
    using L = MetricCell::Level;
    // The memory level is relative to this total. 15 % of 16 GiB is about 2458 MiB, so 2577 MiB is
    // heavy and 2400 MiB is normal.
    pageStore().setMemoryTotal(16ull << 30);
    struct Case {
        const char *what;
        Metric metric;
        std::function<void(ProcessRow &)> set;
        L level;
    } cases[] = {
        {"energy 0.49", Metric::energy, [](ProcessRow &r) { r.setEnergy(0.49); }, L::quiet},
        {"energy 0.5", Metric::energy, [](ProcessRow &r) { r.setEnergy(0.5); }, L::low},
        {"energy 4.99", Metric::energy, [](ProcessRow &r) { r.setEnergy(4.99); }, L::low},
        {"energy 5", Metric::energy, [](ProcessRow &r) { r.setEnergy(5); }, L::normal},
        {"energy 20", Metric::energy, [](ProcessRow &r) { r.setEnergy(20); }, L::heavy},
        {"energy NaN", Metric::energy, [](ProcessRow &r) { r.setEnergy(std::nan("")); }, L::quiet},
        {"cpu 0.3", Metric::cpu, [](ProcessRow &r) { r.setCpu(0.3); }, L::heavy},
        {"cpu 0.29", Metric::cpu, [](ProcessRow &r) { r.setCpu(0.29); }, L::normal},
        {"cpu 0", Metric::cpu, [](ProcessRow &r) { r.setCpu(0); }, L::quiet},
        {"cpu that reads 0%", Metric::cpu, [](ProcessRow &r) { r.setCpu(0.0004); }, L::quiet},
        {"disk that reads 0 KB/s", Metric::disk, [](ProcessRow &r) { r.setDisk(100); }, L::quiet},
        {"network that reads 0 Kbps", Metric::network, [](ProcessRow &r) { r.setNetwork(10); }, L::quiet},
        {"memory at 15% of 16 GB", Metric::memory, [](ProcessRow &r) { r.setMemory(2577u << 20); }, L::heavy},
        {"memory below", Metric::memory, [](ProcessRow &r) { r.setMemory(2400u << 20); }, L::normal},
        {"disk at 30 MB/s", Metric::disk, [](ProcessRow &r) { r.setDisk(31457280); }, L::heavy},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new row for each case, so the metrics not under test keep their defaults.
        ProcessRow row("r");
        c.set(row);
        EXPECT_EQ(ProcessRowView::level(c.metric, row, pageStore()), c.level);
    }

    // Each step of level changes one thing or two: quiet alone dims the bar, heavy alone is
    // semibold, and normal and heavy share a text color.
    struct Look {
        L level;
        DynamicColor color;
        double barOpacity;
        bool semibold;
    } looks[] = {
        {L::quiet, DynamicColor::tertiaryLabel(), 0.4, false},
        {L::low, DynamicColor::secondaryLabel(), 1, false},
        {L::normal, DynamicColor::label(), 1, false},
        {L::heavy, DynamicColor::label(), 1, true},
    };
    QWidget context;
    for (const Look &l : looks) {
        const MetricCell cell{"1%", 0.5, l.level};
        // Dynamic colors have no value of their own until resolved, so both sides are resolved for
        // the same widget and can be compared in any appearance.
        EXPECT_EQ(cell.textColor().resolve(&context), l.color.resolve(&context));
        EXPECT_EQ(cell.barOpacity(), l.barOpacity);
        EXPECT_EQ(cell.font().weight() == QFont::DemiBold, l.semibold);
    }
    // A bar too short to read is left empty: 0.02 gives 0, while 0.03 is drawn at its own length.
    EXPECT_EQ((MetricCell{"x", 0.02, L::normal}.barFill()), 0);
    EXPECT_EQ((MetricCell{"x", 0.03, L::normal}.barFill()), 0.03);
}

TEST_F(DeclarativeProcessesTest, cardsOpenWhenExpandedOrSearchingAndAppsAlways)
{
    using S = ProcessSection;
    // A query of one blank opens the card too, so it is the typed text that counts here and not
    // its trimmed form. The system case with only background expanded shows that one section's
    // state does not open another.
    struct Case {
        S section;
        std::set<S> expanded;
        QString query;
        bool open;
    } cases[] = {
        {S::apps, {}, "", true},
        {S::background, {}, "", false},
        {S::background, {S::background}, "", true},
        {S::system, {S::background}, "", false},
        {S::system, {}, " ", true},
        {S::system, {S::system}, "x", true},
    };
    for (const Case &c : cases) {
        // The store is shared by the cases, so both settings are written every time, even when
        // empty.
        pageStore().setExpanded(c.expanded);
        pageStore().setQuery(c.query);
        EXPECT_EQ(SectionCard::open(c.section, pageStore()), c.open)
            << rawValue(c.section) << " '" << c.query.toStdString() << "'";
    }
}

TEST_F(DeclarativeProcessesTest, stripButtonsFollowTheRow)
{
    using B = ProcessRowView::Button;
    // The expected buttons compare symbol, tool tip, tint and action together. The two force-quit
    // values differ only in tint: critical for an app that does not respond, secondary for one
    // already quitting.
    const B leaf{"leaf", "Efficiency Mode: slow it down while it's in the background", B::Tint::secondary,
                 B::Action::efficiencyOn};
    const B leafOff{"leaf.fill", "Turn off Efficiency Mode", B::Tint::good, B::Action::efficiencyOff};
    const B quit{"xmark.circle", "Quit", B::Tint::secondary, B::Action::endTask};
    const B end{"xmark.circle", "End", B::Tint::secondary, B::Action::endTask};
    const B forceCritical{"xmark.octagon", "Force Quit", B::Tint::critical, B::Action::forceQuit};
    const B force{"xmark.octagon", "Force Quit", B::Tint::secondary, B::Action::forceQuit};
    // The strip needs both a group and a hovered or selected row; lacking either, it is empty. An
    // app reads "Quit" and a plain program "End", though both carry the same action.
    struct Case {
        const char *what;
        bool group;
        bool app;
        bool efficient;
        std::optional<StatusTag::Kind> tag;
        bool hoverOrSelected;
        std::vector<B> buttons;
    } cases[] = {
        {"an app", true, true, false, std::nullopt, true, {leaf, quit}},
        {"a program", true, false, false, std::nullopt, true, {leaf, end}},
        {"efficient", true, true, true, StatusTag::Kind::efficient, true, {leafOff, quit}},
        {"not responding", true, true, false, StatusTag::Kind::notResponding, true, {leaf, forceCritical}},
        {"quitting", true, true, false, StatusTag::Kind::quitting, true, {leaf, force}},
        {"suspended", true, false, false, StatusTag::Kind::suspended, true, {leaf, end}},
        {"neither hovered nor selected", true, true, false, std::nullopt, false, {}},
        {"no group", false, false, false, std::nullopt, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRow row("r");
        // Without a group the row keeps only its id, as a row does before any data has reached it.
        if (c.group)
            row.group = makeGroup("r", ProcessSection::apps, "R", {member(5, "r")},
                                  c.app ? std::optional(appInfo(5, "R")) : std::nullopt);
        row.setEfficient(c.efficient);
        row.setTag(c.tag);
        EXPECT_EQ(ProcessRowView::buttons(row, c.hoverOrSelected), c.buttons);
    }
}

TEST_F(DeclarativeProcessesTest, arrowKeysMoveTheSelectionThroughVisibleRows)
{
    // The parent stands in for whatever surrounds the page, so the test can tell a key the list
    // consumed from one it let through.
    QWidget parent;
    int escapesSeen = 0;
    struct Filter : QObject {
        int *seen;
        // Counts Escape presses that arrive at the parent and returns false, so the event still
        // goes its normal way.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                ++*seen;
            return false;
        }
    } filter;
    filter.seen = &escapesSeen;
    parent.installEventFilter(&filter);
    view().setParent(&parent);

    // Nothing has been shown yet. The arrow keys are still taken, so they do not scroll or move
    // the focus elsewhere.
    EXPECT_TRUE(press(Qt::Key_Down)) << "no rows: consumed";
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_FALSE(selection());

    // Three apps and two background programs give ids a0 to a2 and b0 to b1, with separate pid
    // ranges.
    std::vector<ProcessGroup> groups = many(ProcessSection::apps, "a", 3, 100);
    for (const ProcessGroup &g : many(ProcessSection::background, "b", 2, 200))
        groups.push_back(g);
    showGroups(groups);
    ASSERT_EQ(pageStore().visibleRows().size(), 3u) << "the background card is closed";

    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selection(), "a0") << "down with nothing selected: the first";
    page.select(std::nullopt);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(selection(), "a2") << "up with nothing selected: the last";
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selection(), "a2") << "down on the last stays";
    page.select(QString("a0"));
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(selection(), "a0") << "up on the first stays";
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selection(), "a1");

    // b0 is in the store but not among the visible rows, so Up has no place to start from and acts
    // as it does without a selection: it takes the last visible row.
    page.select(QString("b0"));
    ASSERT_TRUE(pageStore().selectedRow()) << "selected in a closed card";
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(selection(), "a2");

    // The first Escape clears the selection and stops there. With nothing left to clear, the
    // second is ignored and reaches the parent.
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(selection());
    EXPECT_EQ(escapesSeen, 0);
    EXPECT_FALSE(press(Qt::Key_Escape)) << "nothing to clear: not consumed";
    EXPECT_EQ(escapesSeen, 1) << "the key went on to the parent";
    // A QWidget deletes its children, so the page's view is taken out before the local parent is
    // destroyed.
    view().setParent(nullptr);
}

TEST_F(DeclarativeProcessesTest, searchShowsTheCardsItMatchesAndSaysWhenNothingDoes)
{
    std::vector<ProcessGroup> groups = many(ProcessSection::apps, "editor", 2, 100);
    groups.push_back(makeGroup("b", ProcessSection::background, "indexer", {member(200, "indexer")}));
    groups.push_back(makeGroup("s", ProcessSection::system, "kworker", {member(300, "kworker")}));
    showGroups(groups);

    page.searchChanged("<b>zz</b>");
    // The apps card stays with a count of zero, while the other two cards disappear when nothing
    // in them matches.
    EXPECT_TRUE(view().cardShown(ProcessSection::apps));
    EXPECT_EQ(view().card(ProcessSection::apps).shownSubtitle(), "0 open");
    EXPECT_FALSE(view().cardShown(ProcessSection::background));
    EXPECT_FALSE(view().cardShown(ProcessSection::system));
    ASSERT_TRUE(view().emptyMessageShown());
    // The search holds markup so that a label reading it as rich text would fail here.
    EXPECT_EQ(view().emptyMessage().text(), QString::fromUtf8("Nothing running matches \u201c<b>zz</b>\u201d."));
    EXPECT_EQ(view().emptyMessage().textFormat(), Qt::PlainText);

    // "index" is part of the background program's title only, so one card comes back and the
    // message goes.
    page.searchChanged("index");
    EXPECT_FALSE(view().emptyMessageShown());
    EXPECT_FALSE(view().cardShown(ProcessSection::system));
    EXPECT_TRUE(view().cardShown(ProcessSection::background));
    EXPECT_TRUE(view().card(ProcessSection::background).isOpen()) << "a search opens every card";

    // Blanks alone filter nothing out, so the three cards return. They still count as typed text
    // for opening cards, which is why the 2 + 1 + 1 = 4 rows are all visible although no card was
    // expanded.
    page.searchChanged("   ");
    EXPECT_EQ(pageStore().query(), "   ") << "the text as typed";
    for (ProcessSection section : allProcessSections)
        EXPECT_TRUE(view().cardShown(section));
    EXPECT_FALSE(view().emptyMessageShown());
    EXPECT_EQ(pageStore().visibleRows().size(), 4u);
}

TEST_F(DeclarativeProcessesTest, titleButtonsOpenCardsAndSearchOverridesThem)
{
    showGroups({makeGroup("a", ProcessSection::apps, "A", {member(1, "a")}),
                makeGroup("b", ProcessSection::background, "B", {member(2, "b")})});
    SectionCard &apps = view().card(ProcessSection::apps);
    SectionCard &background = view().card(ProcessSection::background);
    EXPECT_TRUE(apps.isOpen());
    EXPECT_FALSE(background.isOpen());
    EXPECT_TRUE(background.rowsArea().isHidden());

    // The apps title can be clicked but changes neither the card nor the set of expanded sections.
    apps.titleButton().click();
    EXPECT_TRUE(apps.isOpen()) << "apps never closes";
    EXPECT_TRUE(pageStore().expanded().empty());
    background.titleButton().click();
    EXPECT_TRUE(background.isOpen());
    EXPECT_EQ(pageStore().expanded(), std::set<ProcessSection>{ProcessSection::background});
    background.titleButton().click();
    EXPECT_FALSE(background.isOpen());

    page.searchChanged("b");
    EXPECT_TRUE(background.isOpen());
    // The system section has no rows here, so its card may be hidden by the search; if it is
    // shown, it must be open.
    EXPECT_TRUE(view().card(ProcessSection::system).isOpen() || !view().cardShown(ProcessSection::system));
    // While searching, the search decides what is open, so the titles are disabled and a click
    // can't change the recorded state unseen.
    EXPECT_FALSE(background.titleButton().isEnabled());
    EXPECT_FALSE(apps.titleButton().isEnabled());
    // The card had been closed before the search, and since the search never wrote to the store,
    // it closes again.
    page.searchChanged("");
    EXPECT_FALSE(background.isOpen()) << "back to what the store records";
    EXPECT_TRUE(background.titleButton().isEnabled());
}

TEST_F(DeclarativeProcessesTest, closedCardsShowTotalsInPlaceOfColumnTitles)
{
    // The shares add up to 0.1 + 0.1 + 0.05 = 25 %, and three times 50 MiB makes the 150.0 MB.
    showGroups({makeGroup("b1", ProcessSection::background, "B1", {busy(2, "b1", 0.1)}),
                makeGroup("b2", ProcessSection::background, "B2", {busy(3, "b2", 0.1)}),
                makeGroup("b3", ProcessSection::background, "B3", {busy(4, "b3", 0.05)})});
    // Fixes the columns, because the totals come one per column in the same order.
    pageStore().setColumns({Metric::cpu, Metric::memory});
    SectionCard &background = view().card(ProcessSection::background);
    EXPECT_EQ(background.shownSubtitle(), "3 programs");
    EXPECT_TRUE(background.columnTitles().empty());
    EXPECT_EQ(background.totalTexts(), (std::vector<QString>{"25%", "150.0 MB"}));
    EXPECT_EQ(background.header().height(), 44);

    SectionCard &system = view().card(ProcessSection::system);
    // There is still one text per column, each empty, so the header keeps its places when a
    // section has no totals.
    EXPECT_EQ(system.totalTexts(), (std::vector<QString>{"", ""})) << "a section without totals";

    // Opening the card swaps the totals for sortable column titles; a header shows one or the
    // other, as the empty lists before and after the click check.
    background.titleButton().click();
    const std::vector<ColumnTitle *> titles = background.columnTitles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0]->width(), 70);
    EXPECT_EQ(titles[1]->width(), 84);
    // Tool tips in Qt may be read as rich text, so the expected text is escaped just as the
    // title's is.
    EXPECT_EQ(titles[1]->toolTip(), QString("Sort by Memory. Memory the app is using now: its private memory in RAM "
                                            "and swap.")
                                        .toHtmlEscaped());
    EXPECT_TRUE(background.totalTexts().empty());
}

TEST_F(DeclarativeProcessesTest, aClosedCardKeepsItsTitleAndCountWholeAsThePageNarrows)
{
    // One app and 29 background programs, which gives a subtitle long enough to compete with the
    // title for room.
    std::vector<ProcessGroup> groups{makeGroup("a", ProcessSection::apps, "A", {member(1, "a")})};
    for (int i = 0; i < 29; ++i)
        groups.push_back(makeGroup(QString("b%1").arg(i), ProcessSection::background, QString("B%1").arg(i),
                                   {member(100 + i, QString("b%1").arg(i))}));
    showGroups(groups);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page.view());
    window.resize(1100, 760);
    window.show();
    // Widgets get their final geometry only once the window is up, and the widths measured below
    // depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const SectionCard &background = view().card(ProcessSection::background);
    ASSERT_FALSE(background.isOpen());

    // From a wide page to one where the header's text has room for little more than the longer of the two (as beside
    // the inspector in a small window): both stay whole, on one line while they fit, then the count under the title.
    bool sawOneLine = false;
    // These two flags prove that the loop passed through both arrangements; without them it could
    // succeed having seen only one.
    bool sawStacked = false;
    for (int width = 1100; width >= 400; width -= 10) {
        window.resize(width, 760);
        // The layouts respond to the resize through posted events, so these have to run before the
        // header is measured.
        QCoreApplication::processEvents();
        // Below this width the header is too narrow to promise both texts whole, so nothing is
        // checked past it.
        if (background.titleButton().width() < 130)
            break;
        const SectionCard::TitleLines lines = background.titleLines();
        EXPECT_EQ(lines.title, "Background") << width;
        EXPECT_EQ(lines.subtitle, "29 programs") << width;
        (lines.stacked ? sawStacked : sawOneLine) = true;
    }
    EXPECT_TRUE(sawOneLine);
    EXPECT_TRUE(sawStacked) << "the page never got narrow enough to need the second line";
}

TEST_F(DeclarativeProcessesTest, sortingByTheCurrentColumnStoresItAndSortsAtOnce)
{
    // y leads with 0.2 against 0.1 for x, as the default sort is by CPU, highest first.
    showGroups({makeGroup("x", ProcessSection::apps, "X", {busy(1, "x", 0.1)}),
                makeGroup("y", ProcessSection::apps, "Y", {busy(2, "y", 0.2)})});
    ASSERT_EQ(pageStore().sort(), Metric::cpu);
    EXPECT_EQ(ids(pageStore().apps()), (std::vector<QString>{"y", "x"}));
    // The figures change between intakes; an intake keeps the order.
    AppModelAccess::groups(*model) = {makeGroup("x", ProcessSection::apps, "X", {busy(1, "x", 0.4)}),
                                      makeGroup("y", ProcessSection::apps, "Y", {busy(2, "y", 0.2)})};
    // x now has 0.4 and should lead, but taking in new figures leaves the rows where they are, so
    // they do not jump about under the pointer.
    pageStore().ingest(*model);
    EXPECT_EQ(ids(pageStore().apps()), (std::vector<QString>{"y", "x"}));

    ColumnTitle *cpu = view().card(ProcessSection::apps).columnTitles().front();
    ASSERT_EQ(cpu->metric(), Metric::cpu);
    EXPECT_TRUE(cpu->marked());
    // Clicking the column already in use is therefore not an empty action: it sorts by the current
    // figures, putting x first, and saves the choice.
    cpu->click();
    EXPECT_EQ(ids(pageStore().apps()), (std::vector<QString>{"x", "y"}));
    EXPECT_EQ(stored(SettingsKeys::processesSort), QVariant("cpu"));
    EXPECT_TRUE(cpu->marked());
    EXPECT_EQ(cpu->color(), DynamicColor::label().resolve(cpu));
}

TEST_F(DeclarativeProcessesTest, columnsMenuShowsAndHidesColumns)
{
    pageStore().setColumns({Metric::gpu});
    // The menu is built without a parent, so the test owns it.
    std::unique_ptr<QMenu> menu(ColumnsMenu{&pageStore()}.build());
    QStringList titles;
    for (QAction *a : menu->actions())
        titles << a->text();
    EXPECT_EQ(titles, QStringList({"CPU", "Memory", "Energy", "Disk", "Network", "GPU"}));
    QAction *gpu = menu->actions().back();
    ASSERT_TRUE(gpu->isChecked());
    // Triggering a checked action unchecks it before its handler runs. The column can't be turned
    // off, so the menu has to set the check mark back, or it would disagree with the store.
    gpu->trigger();
    EXPECT_TRUE(gpu->isChecked()) << "the last column stays on";
    EXPECT_EQ(pageStore().columns(), std::vector<Metric>{Metric::gpu});
    // The third entry is Energy. It is stored ahead of GPU although it was turned on later,
    // because columns keep the order of the menu.
    menu->actions()[2]->trigger();
    EXPECT_EQ(pageStore().columns(), (std::vector<Metric>{Metric::energy, Metric::gpu}));
    EXPECT_EQ(stored(SettingsKeys::processesColumns), QVariant(QStringList({"energy", "gpu"})));
}

TEST_F(DeclarativeProcessesTest, spinnerShowsUntilTheFirstAppRow)
{
    view().resize(900, 600);
    // The view needs a size and must be shown, or the spinner would have no real position to
    // compare with the center.
    view().show();
    showGroups({});
    EXPECT_TRUE(pageStore().warming());
    EXPECT_TRUE(view().spinnerShown());
    EXPECT_EQ(view().spinner().geometry().center(), view().rect().center());
    // A single app row ends the warm-up, even with the other sections still empty.
    showGroups({makeGroup("a", ProcessSection::apps, "A", {member(1, "a")})});
    EXPECT_FALSE(view().spinnerShown());
}

TEST_F(DeclarativeProcessesTest, anyVitalsCardOpensThePerformancePageOnce)
{
    QSignalSpy shown(model.get(), &AppModel::pageChanges);
    view().resize(1000, 700);
    for (int i = 0; i < 4; ++i) {
        // Going back to the processes page changes the page as well, so the spy is cleared after
        // it and counts only what the click causes.
        model->setPage(Page::processes);
        shown.clear();
        VitalCard &card = view().vitals().card(i);
        EXPECT_EQ(card.toolTip(), "Open Performance");
        QTest::mouseClick(&card, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // Exactly one change: a click handled both by the card and by something around it would
        // show up as two.
        ASSERT_EQ(shown.count(), 1) << i;
        EXPECT_EQ(model->page(), Page::performance);
    }
}

TEST_F(DeclarativeProcessesTest, longSectionsMakeRowsOnlyForWhatIsInView)
{
    view().resize(900, 600);
    // Up to 60 rows a section makes a widget for each of them; the 61st turns it into a lazy list
    // that makes them only as needed.
    showGroups(many(ProcessSection::apps, "a", 60, 100));
    SectionCard &apps = view().card(ProcessSection::apps);
    EXPECT_FALSE(apps.isLazy());
    EXPECT_EQ(apps.rowWidgetCount(), 60);

    showGroups(many(ProcessSection::apps, "a", 61, 100));
    view().show();
    // The lazy list needs its final size to know which rows are in view, and that comes through
    // posted events.
    QCoreApplication::processEvents();
    EXPECT_TRUE(apps.isLazy());
    EXPECT_GT(apps.rowWidgetCount(), 0);
    EXPECT_LT(apps.rowWidgetCount(), 30) << "only the rows in view of a 600-high page";
    // Besides the number of widgets, the first one has to be tied to the right row, since lazy
    // widgets are given their rows later.
    ASSERT_NE(apps.rowView("a0"), nullptr);
    EXPECT_EQ(apps.rowView("a0")->row()->id(), "a0");
}

TEST_F(DeclarativeProcessesTest, rowsSelectOnClickAndKeepTheirButtonsWhileSelected)
{
    view().resize(1000, 700);
    view().show();
    // Editor has two members and shows a badge; Tool has one and shows none.
    showGroups({makeGroup("a", ProcessSection::apps, "Editor", {member(10, "editor"), member(11, "helper")},
                          appInfo(10, "Editor")),
                makeGroup("b", ProcessSection::apps, "Tool", {member(20, "tool")})});
    ProcessRowView &editor = rowView("a");
    EXPECT_TRUE(editor.showsBadge());
    EXPECT_FALSE(rowView("b").showsBadge());
    // Neither hovered nor selected yet, so the strip has not made its buttons.
    EXPECT_EQ(editor.efficiencyButton(), nullptr);

    QTest::mouseClick(&editor, Qt::LeftButton, Qt::NoModifier, QPoint(40, 19));
    EXPECT_EQ(selection(), "a");
    ASSERT_NE(view().inspector(), nullptr) << "the inspector comes with a selection";
    EXPECT_EQ(view().inspector()->titleLabel().text(), "Editor");
    QTest::mouseClick(&editor, Qt::LeftButton, Qt::NoModifier, QPoint(40, 19));
    EXPECT_EQ(selection(), "a") << "a click never deselects";

    // The clicks may have left the row hovered. Sending the leave event by hand makes sure the
    // buttons seen next are there because of the selection.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&editor, &leave);
    EXPECT_FALSE(editor.hover());
    ASSERT_NE(editor.endButton(), nullptr) << "a selected row keeps its buttons";
    EXPECT_EQ(editor.endButton()->toolTip(), "Quit");
    editor.endButton()->click();
    // The group has two members, but quitting goes to the app's own process, pid 10, and is logged
    // once.
    EXPECT_EQ(actions->log, QStringList{"quit 10"});

    // Clearing the selection removes the inspector and the buttons, so pointers to them must not
    // be kept beyond this line.
    page.select(std::nullopt);
    EXPECT_EQ(view().inspector(), nullptr);
    EXPECT_EQ(editor.endButton(), nullptr);
}

TEST_F(DeclarativeProcessesTest, tagsChangeTheStripAndSuspendedRowsFadeButStillWork)
{
    view().resize(1000, 700);
    view().show();
    showGroups({makeGroup("a", ProcessSection::apps, "Editor", {member(10, "editor")}, appInfo(10, "Editor")),
                makeGroup("b", ProcessSection::apps, "Tool", {member(20, "tool")})});
    // The row lives in the store and its view follows it, so setting a tag here reaches the widget
    // with no new intake.
    ProcessRow &tool = *pageStore().rows().at("b");
    ProcessRowView &toolView = rowView("b");

    tool.setTag(StatusTag::Kind::suspended);
    EXPECT_DOUBLE_EQ(toolView.opacity(), 0.55);
    EXPECT_FALSE(toolView.tag().isHidden());
    // Selecting brings up the buttons, which shows that the fade of a suspended row is only a
    // look: ending it still works.
    page.select(QString("b"));
    ASSERT_NE(toolView.endButton(), nullptr);
    EXPECT_EQ(toolView.endButton()->toolTip(), "End");
    toolView.endButton()->click();
    // Tool has no app, so the polite way to stop it is logged as an end of pid 20 and not as a
    // quit.
    EXPECT_EQ(actions->log, QStringList{"end 20 polite"});
    tool.setTag(std::nullopt);
    EXPECT_DOUBLE_EQ(toolView.opacity(), 1);

    struct Case {
        StatusTag::Kind tag;
        QColor tint;
    } cases[] = {{StatusTag::Kind::notResponding, DS::critical().resolve(&toolView)},
                 {StatusTag::Kind::quitting, DynamicColor::secondaryLabel().resolve(&toolView)}};
    for (const Case &c : cases) {
        // The log and the prepared answer are set afresh in each round, so the second tag is
        // judged by its own click alone.
        actions->log.clear();
        dialogs->answers = {true};
        tool.setTag(c.tag);
        ASSERT_NE(toolView.endButton(), nullptr);
        EXPECT_EQ(toolView.endButton()->symbol(), "xmark.octagon");
        EXPECT_EQ(toolView.endButton()->toolTip(), "Force Quit");
        toolView.endButton()->click();
        EXPECT_EQ(actions->log, QStringList{"end 20 force"}) << int(c.tag);
    }

    // The tag is removed first, so that the leaf is judged without a tag beside it.
    tool.setTag(std::nullopt);
    tool.setEfficient(true);
    page.select(std::nullopt);
    EXPECT_TRUE(toolView.showsLeaf()) << "an efficient row shows its leaf while idle";
    EXPECT_FALSE(rowView("a").showsLeaf());
    // Selecting puts the efficiency button in place of the idle leaf, so the two never show side
    // by side.
    page.select(QString("b"));
    EXPECT_FALSE(toolView.showsLeaf());
    EXPECT_EQ(toolView.efficiencyButton()->symbol(), "leaf.fill");
}

TEST_F(DeclarativeProcessesTest, doubleClickSwitchesToRegularAppsOnlyAndRowsWithoutAGroupDoNothing)
{
    // Declared ahead of the row views, whose command captures it by reference.
    std::vector<std::int32_t> switched;
    struct Case {
        const char *what;
        std::optional<AppInfo> app;
        std::vector<std::int32_t> switched;
    } cases[] = {
        {"a regular app", appInfo(10, "Editor"), {10}},
        {"an accessory app", appInfo(10, "Clock", std::nullopt, AppInfo::Kind::accessory), {}},
        {"no app", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switched.clear();
        ProcessRow row("g");
        // The three cases share everything but the app, so the kind of app alone decides whether a
        // double click switches.
        row.group = makeGroup("g", ProcessSection::apps, "G", {member(10, "g")}, c.app);
        // A row view made by hand, without card or list, needs only the store, the model and a
        // row.
        ProcessRowView v(pageStore(), *model);
        v.commands.switchTo = [&](std::int32_t pid) { switched.push_back(pid); };
        v.setRow(&row);
        v.resize(800, ProcessRowView::rowHeight);
        QTest::mouseDClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(40, 19));
        EXPECT_EQ(switched, c.switched);
        // The menu depends on the group and not on the app, so it exists even where a double click
        // does nothing.
        EXPECT_TRUE(v.menu().has_value());
    }

    // A row without a group has no process to act on, so a double click, the menu and the buttons
    // must all cope with that.
    ProcessRow bare("bare");
    ProcessRowView v(pageStore(), *model);
    v.commands.switchTo = [&](std::int32_t pid) { switched.push_back(pid); };
    v.setRow(&bare);
    v.resize(800, ProcessRowView::rowHeight);
    switched.clear();
    QTest::mouseDClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(40, 19));
    EXPECT_TRUE(switched.empty());
    EXPECT_FALSE(v.menu().has_value());
    // Hovering would bring up the buttons on an ordinary row. hover() turns true here, which shows
    // that the missing group keeps them away and not a lost event.
    QEnterEvent enter(QPointF(40, 19), QPointF(40, 19), QPointF(40, 19));
    QCoreApplication::sendEvent(&v, &enter);
    EXPECT_TRUE(v.hover());
    EXPECT_EQ(v.endButton(), nullptr);
    EXPECT_EQ(v.efficiencyButton(), nullptr);
}

TEST_F(DeclarativeProcessesTest, hostedByThePageContainerAndFedOnTicksWhileShowing)
{
    // The container asks this factory for a page when it is first needed; pages other than the
    // processes one are not provided.
    PageContainer container([this](Page p) -> std::unique_ptr<PageController> {
        if (p == Page::processes)
            return std::make_unique<AppsPageController>(*model);
        return nullptr;
    });
    // Casting to a reference throws if the container returned another type, so the test can't go
    // on with a wrong page.
    auto &hosted = dynamic_cast<AppsPageController &>(container.page(Page::processes));
    EXPECT_TRUE(hosted.toolbarActions().empty());
    QWidget *v = hosted.view();
    v->resize(900, 600);

    // Writes to the model without calling pageDidAppear(), which leaves the ticks as the way for
    // the groups to reach the hosted page.
    AppModelAccess::groups(*model) = {makeGroup("a", ProcessSection::apps, "A", {member(1, "a")})};
    AppModelAccess::snapshot(*model).processes = {member(1, "a")};
    emit model->ticks();
    EXPECT_TRUE(hosted.store().apps().empty()) << "not on screen";

    // The view must be shown and the window visible before a tick is taken in.
    v->show();
    model->setWindowState(AppModel::WindowState::visible);
    emit model->ticks();
    EXPECT_EQ(ids(hosted.store().apps()), std::vector<QString>{"a"});

    model->setWindowState(AppModel::WindowState::hidden);
    // A second group waits in the model while the window is hidden. The store keeping its single
    // row shows that the tick was skipped and not merely without news.
    AppModelAccess::groups(*model).push_back(makeGroup("b", ProcessSection::apps, "B", {member(2, "b")}));
    emit model->ticks();
    EXPECT_EQ(hosted.store().apps().size(), 1u) << "the window is not showing";
    v->hide();
}

} // namespace
