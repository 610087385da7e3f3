/*
 * Builds the side panel once for a given row and from then on rewrites its widgets in place.
 * refresh() is the single path from data to screen: the row's signals, the store's vitals and the
 * member toggle all lead to it, and the constructor ends with it. It reads the row through a
 * QPointer, hides the content when the row or its group is gone, and hands the group to
 * refreshMembers(), which reuses member widgets by pid. Buttons pass the current group to the
 * model, while closing merely clears the store's selection.
 */
#include "ui/declarative/processes/ProcessInspector.h"

#include "core/Format.h"
#include "core/FriendlyNames.h"
#include "core/ProcessActions.h"
#include "model/AppModel.h"
#include "platform/PlatformWords.h"
#include "ui/declarative/processes/EfficiencyCard.h"
#include "ui/declarative/processes/Fact.h"
#include "ui/declarative/processes/MemberRow.h"
#include "ui/declarative/processes/MiniChart.h"
#include "ui/declarative/processes/ProcessRow.h"
#include "ui/declarative/processes/ProcessesStore.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"
#include "ui/kit/StatusTag.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/LiveSeries.h"
#include "ui/shared/ProcessIcon.h"
#include "ui/shared/ProcessMenu.h"
#include "ui/shared/ProcessTexts.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace corvint {

namespace {

QLabel *plainLabel(const QFont &font, QWidget *parent, const DynamicColor &color = DynamicColor::label())
{
    auto *label = new QLabel(parent);
    // Texts set later, such as a row's title, appear letter for letter; by default QLabel would
    // render anything that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolve(parent));
    label->setPalette(palette);
    return label;
}

QString energyWord(double energy)
{
    return Format::powerUsage(energy);
}

// A rounded fill behind a card's content.
class RoundedFill : public QWidget {
public:
    RoundedFill(DynamicColor color, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent), m_color(std::move(color)), m_radius(radius)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.fillPath(shape, m_color.resolve(this));
    }

private:
    DynamicColor m_color;
    qreal m_radius;
};

// The round close button of the panel's header.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::track().resolve(this));
        p.drawEllipse(QRectF(rect()));
        const QPixmap mark =
            Icons::symbol(QStringLiteral("xmark"), 10, QFont::Bold, DynamicColor::secondaryLabel().resolve(this));
        // The logical size is what centres the mark: a 20 pixel pixmap at device pixel ratio 2
        // counts as 10, giving an offset of (22 - 10) / 2 = 6.
        const QSizeF side = mark.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), mark);
    }
};

// The member list's header: the whole row takes the click.
class MembersToggle : public QAbstractButton {
public:
    // Count and chevron are references to the caller's pointers and are filled in here, so the
    // inspector can update both labels later. The button owns the widgets as their parent.
    MembersToggle(QLabel *&count, SymbolView *&chevron, QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        QLabel *title = plainLabel(uiFont(13, QFont::DemiBold), this);
        title->setText(QStringLiteral("Processes"));
        count = plainLabel(uiFont(12), this, DynamicColor::secondaryLabel());
        chevron =
            new SymbolView(QStringLiteral("chevron.right"), 10, QFont::Bold, DynamicColor::secondaryLabel(), this);
        row->addWidget(title);
        row->addWidget(count);
        row->addStretch(1);
        row->addWidget(chevron);
        // Without this the labels and the chevron could receive the mouse events themselves, and
        // the button would miss clicks on them.
        for (QWidget *child :
             {static_cast<QWidget *>(title), static_cast<QWidget *>(count), static_cast<QWidget *>(chevron)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves this pure virtual, so it has to exist; the child widgets supply the
    // whole look.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

// The row may be null: then nothing of it is connected and the closing refresh() hides the
// content. Store and model are held by reference and must outlive the panel.
ProcessInspector::ProcessInspector(ProcessRow *row, ProcessesStore &store, AppModel &model, QWidget *parent)
    : QWidget(parent), m_row(row), m_store(store), m_model(model)
{
    // A default that may be replaced at any time: the Location line looks the function up when
    // clicked, not when it is set.
    reveal = [](const QString &path) { ProcessActions::reveal(path); };
    setFixedWidth(panelWidth);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_icon = new ProcessIcon(QPixmap(), QStringLiteral("gearshape"), 46, m_content);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = plainLabel(uiFont(17, QFont::DemiBold), m_content);
    m_title->setWordWrap(true);
    // A long title wraps, but gets no more height than two lines.
    m_title->setMaximumHeight(2 * QFontMetrics(m_title->font()).lineSpacing());
    m_kind = plainLabel(uiFont(12), m_content, DynamicColor::secondaryLabel());
    m_kind->setWordWrap(true);
    m_tag = new StatusTag(StatusTag::Kind::efficient, m_content);
    titles->addWidget(m_title);
    titles->addWidget(m_kind);
    titles->addSpacing(3);
    titles->addWidget(m_tag);
    header->addLayout(titles, 1);
    m_close = new CloseButton(m_content);
    // The panel doesn't hide or delete itself; whoever follows the store's selection has to react.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_store.setSelection(std::nullopt); });
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    // Actions.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_primary = new QPushButton(m_content);
    m_forceQuit = new QPushButton(QStringLiteral("Force Quit"), m_content);
    for (QPushButton *button : {m_primary, m_forceQuit}) {
        button->setMinimumHeight(28);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    m_more = new QToolButton(m_content);
    m_more->setIcon(Icons::symbolIcon(QStringLiteral("ellipsis")));
    m_more->setToolTip(QStringLiteral("More"));
    m_more->setMinimumHeight(28);
    actions->addWidget(m_more);
    // The handlers look up row and group at the click, as either may have gone since the panel was
    // built.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_row && m_row->group)
            m_model.endTask(*m_row->group);
    });
    connect(m_forceQuit, &QPushButton::clicked, this, [this] {
        if (m_row && m_row->group)
            m_model.forceQuit(*m_row->group);
    });
    connect(m_more, &QToolButton::clicked, this, [this] {
        if (QMenu *menu = moreMenu()) {
            // The handler keeps no pointer to the menu, so the menu deletes itself on closing.
            // popup() returns at once, without waiting for a choice.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
        }
    });
    column->addLayout(actions);

    m_efficiency = new EfficiencyCard(model, m_content);
    column->addWidget(m_efficiency);

    auto *charts = new QHBoxLayout;
    charts->setSpacing(10);
    m_cpuChart = new MiniChart(m_content);
    m_memoryChart = new MiniChart(m_content);
    charts->addWidget(m_cpuChart);
    charts->addWidget(m_memoryChart);
    column->addLayout(charts);

    m_factsCard = new RoundedFill(DS::canvas(), 10, m_content);
    auto *factLines = new QVBoxLayout(m_factsCard);
    factLines->setContentsMargins(12, 0, 12, 0);
    factLines->setSpacing(0);
    // Seven lines for the table in refresh() plus the last one for Location. A further table entry
    // needs a further line here, or it would land on the one Location uses.
    for (int i = 0; i < 8; ++i) {
        auto *fact = new Fact(m_factsCard);
        m_facts.push_back(fact);
        factLines->addWidget(fact);
    }
    column->addWidget(m_factsCard);

    m_members = new QWidget(m_content);
    auto *members = new QVBoxLayout(m_members);
    members->setContentsMargins(0, 0, 0, 0);
    members->setSpacing(6);
    // Sets m_membersCount and m_chevron as well, which refreshMembers() relies on.
    auto *toggle = new MembersToggle(m_membersCount, m_chevron, m_members);
    m_membersToggle = toggle;
    connect(toggle, &QAbstractButton::clicked, this, [this] { setShowMembers(!m_showMembers); });
    members->addWidget(toggle);
    m_memberList = new QWidget(m_members);
    m_memberLayout = new QVBoxLayout(m_memberList);
    m_memberLayout->setContentsMargins(0, 0, 0, 0);
    m_memberLayout->setSpacing(0);
    m_showAll = new QPushButton(m_memberList);
    m_showAll->setFlat(true);
    m_showAll->setCursor(Qt::PointingHandCursor);
    m_showAll->setFont(uiFont(12));
    m_showAll->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 8px 0; text-align: center; color: "
                                            "palette(link); }"));
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        if (!m_row || !m_row->group)
            return;
        m_model.showDetails(m_row->group->leader.pid);
    });
    // Added before there are any member rows; these are inserted from index 0 on, so the button
    // stays below them.
    m_memberLayout->addWidget(m_showAll);
    members->addWidget(m_memberList);
    column->addWidget(m_members);
    column->addStretch(1);
    // The scroll area takes ownership of the content here. Its layout has to be in place before
    // this call, otherwise the content would not show.
    m_scroll->setWidget(m_content);

    if (row) {
        connect(row, &ProcessRow::stampChanged, this, &ProcessInspector::refresh);
        // These five signals have the same type, so one list can hold them; memoryChanged carries
        // an integer and is connected on its own, like the others of differing types.
        for (auto signal : {&ProcessRow::cpuChanged, &ProcessRow::energyChanged, &ProcessRow::diskChanged,
                            &ProcessRow::networkChanged, &ProcessRow::gpuChanged})
            connect(row, signal, this, &ProcessInspector::refresh);
        connect(row, &ProcessRow::memoryChanged, this, &ProcessInspector::refresh);
        connect(row, &ProcessRow::titleChanged, this, &ProcessInspector::refresh);
        connect(row, &ProcessRow::symbolChanged, this, &ProcessInspector::refresh);
        connect(row, &ProcessRow::tagChanged, this, &ProcessInspector::refresh);
        connect(row, &ProcessRow::efficientChanged, this, &ProcessInspector::refresh);
        connect(row, &ProcessRow::diskKnownChanged, this, &ProcessInspector::refresh);
        // Queued, so refresh() runs from the event loop once the row is gone. The QPointer is null
        // by then and the content gets hidden, instead of keeping the last figures on screen.
        connect(row, &ProcessRow::destroyed, this, &ProcessInspector::refresh, Qt::QueuedConnection);
    }
    connect(&store, &ProcessesStore::vitalsChanged, this, &ProcessInspector::refresh);
    // Has to come last, since it touches widgets from every section built above.
    refresh();
}

ProcessInspector::~ProcessInspector() = default;

void ProcessInspector::setShowMembers(bool show)
{
    if (m_showMembers == show)
        return;
    m_showMembers = show;
    refresh();
}

bool ProcessInspector::isShowingGroup() const
{
    // isHidden() reports this widget's own state. isVisible() would also be false whenever the
    // panel or a parent is not on screen.
    return !m_content->isHidden();
}

bool ProcessInspector::membersShown() const
{
    return !m_members->isHidden();
}

std::vector<MemberRow *> ProcessInspector::memberRows() const
{
    // Collapsing the list, or a group shrinking to one process, leaves the old widgets in
    // m_memberRows, so the hidden state decides and not the vector.
    return m_members->isHidden() || m_memberList->isHidden() ? std::vector<MemberRow *>{} : m_memberRows;
}

std::vector<Fact *> ProcessInspector::facts() const
{
    std::vector<Fact *> shown;
    for (Fact *fact : m_facts) {
        if (!fact->isHidden())
            shown.push_back(fact);
    }
    return shown;
}

QMenu *ProcessInspector::moreMenu() const
{
    // Returns null without a group, which the More button's handler takes as nothing to open.
    if (!m_row || !m_row->group)
        return nullptr;
    return ProcessMenu{*m_row->group, &m_model}.build();
}

QString ProcessInspector::kind(const ProcessGroup &group)
{
    // The first match wins: regular app, menu bar app, known leader name, system section, then the
    // general wording. An app of another kind falls through to the later tests. A friendly name's
    // description comes back without the count; a system group of one process reads "Part of
    // macOS, 1 process" before the platform wording is applied.
    const std::size_t n = group.members.size();
    const QString count = n == 1 ? QStringLiteral("1 process") : QStringLiteral("%1 processes").arg(n);
    if (group.app && group.app->kind == AppInfo::Kind::regular)
        return QStringLiteral("App, ") + count;
    if (group.app && group.app->kind == AppInfo::Kind::accessory)
        return PlatformWords::apply(QStringLiteral("Menu bar app, ")) + count;
    if (const auto entry = FriendlyNames::lookup(group.leader.name))
        return entry->about;
    if (group.section == ProcessSection::system)
        return PlatformWords::apply(QStringLiteral("Part of macOS, ")) + count;
    return QStringLiteral("Background program, ") + count;
}

std::vector<ProcSample> ProcessInspector::memberOrder(const ProcessGroup &group)
{
    std::vector<ProcSample> members = group.members;
    // Works on a copy, so the group keeps its order. Members with (cpu, memory) of (0.2, 100),
    // (0.2, 300) and (0.5, 50) come out as the third, the second, the first.
    std::stable_sort(members.begin(), members.end(), [](const ProcSample &a, const ProcSample &b) {
        if (a.cpu != b.cpu)
            return a.cpu > b.cpu;
        return a.memory > b.memory;
    });
    return members;
}

QString ProcessInspector::homeAbbreviated(const QString &path, const QString &home)
{
    QString base = home;
    // A home of "/home/me/" becomes "/home/me". The length check keeps a bare "/" from being
    // emptied.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // With the root or nothing as home there is no folder to shorten, so the path stays whole.
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    if (path == base)
        return QStringLiteral("~");
    // The added slash makes the match end at a folder border: "/home/me/bin" becomes "~/bin",
    // while "/home/me2/bin" is left alone.
    if (path.startsWith(base + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(base.size());
    return path;
}

void ProcessInspector::refresh()
{
    ProcessRow *row = m_row.data();
    // The content is hidden, not torn down, so a later refresh with a group brings it back.
    if (!row || !row->group) {
        m_content->hide();
        return;
    }
    m_content->show();
    const ProcessGroup &g = *row->group;

    m_icon->setImage(row->icon.value_or(QPixmap()));
    m_icon->setSymbol(row->symbol());
    m_title->setText(row->title());
    m_kind->setText(kind(g));
    const auto &tag = row->tag();
    // An absent tag leaves the widget's former kind in place, which doesn't show because the tag
    // is hidden below.
    if (tag)
        m_tag->setKind(*tag);
    m_tag->setVisible(tag.has_value());

    // An empty tag compares unequal to any kind, so no separate check is needed here.
    const bool quitting = tag == StatusTag::Kind::quitting;
    m_primary->setText(quitting || tag == StatusTag::Kind::notResponding ? QStringLiteral("Quitting\u2026")
                       : g.app                                           ? QStringLiteral("Quit")
                                                                         : QStringLiteral("End"));
    m_primary->setEnabled(!quitting);

    m_efficiency->set(g, row->efficient(), tag);

    const double interval = LiveSeries::interval(m_store.vitals().interval);
    m_cpuChart->set(QStringLiteral("CPU"), Format::percent(row->cpu()), row->cpuHistory(), row->stamp(), std::nullopt,
                    0.05, interval);
    // The floor is in bytes like the memory figure: 67108864 is 64 * 1024 * 1024.
    m_memoryChart->set(QStringLiteral("Memory"), Format::bytes(row->memory()), row->memoryHistory(), row->stamp(),
                       std::nullopt, 67108864, interval);

    // The app's bundle path goes before the leader's own path, and an empty string counts as no
    // path. If neither is there, the Location line is hidden.
    std::optional<QString> location;
    if (g.app && g.app->bundlePath && !g.app->bundlePath->isEmpty())
        location = g.app->bundlePath;
    else if (g.leader.path && !g.leader.path->isEmpty())
        location = g.leader.path;
    const QString builtFor =
        g.leader.isTranslated ? QStringLiteral("Intel (Rosetta)") : ProcessTexts::hostArchitecture();
    // Wording instead of a number, so an unknown rate isn't mistaken for no disk activity.
    const QString disk = row->diskKnown() ? Format::throughput(row->disk())
                                          : PlatformWords::apply(QStringLiteral("Not shared by macOS"));
    // The order here is the order on screen, as entry i goes to fact line i.
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("Energy"), energyWord(row->energy())},
        {QStringLiteral("Disk"), disk},
        {QStringLiteral("Network"), Format::bitrate(row->network())},
        {QStringLiteral("GPU"), Format::percent(row->gpu())},
        {QStringLiteral("Threads"), QString::number(g.threads())},
        {QStringLiteral("Open for"), Format::age(m_model.clock().wall() - g.leader.startTime)},
        {QStringLiteral("Built for"), builtFor},
    };
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        // The last argument is true for the final line shown: "Built for" when there is no
        // location, otherwise the Location line below. The lambda there holds its own copy of the
        // path, so a click reveals what was shown even if the row has changed.
        m_facts[i]->set(lines[i].first, lines[i].second, !location && i + 1 == std::size(lines));
        m_facts[i]->show();
    }
    Fact *where = m_facts.back();
    if (location) {
        where->set(QStringLiteral("Location"), homeAbbreviated(*location, QDir::homePath()), true,
                   [this, path = *location] {
                       if (reveal)
                           reveal(path);
                   });
    }
    where->setVisible(location.has_value());

    refreshMembers(g);
}

void ProcessInspector::refreshMembers(const ProcessGroup &group)
{
    const std::size_t n = group.members.size();
    // A single process is already described by the rest of the panel, so the section needs at
    // least two.
    m_members->setVisible(n >= 2);
    if (n < 2)
        return;
    // The full number, also when fewer rows are listed.
    m_membersCount->setText(QString::number(n));
    // The right-pointing chevron turned a quarter clockwise is the downward one.
    m_chevron->setSymbol(m_showMembers ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    m_memberList->setVisible(m_showMembers);
    // A collapsed list isn't kept up to date; setShowMembers() refreshes when it opens again.
    if (!m_showMembers)
        return;

    // Sorting comes before cutting, so the rows dropped are those that rank lowest. Of 45 members
    // the first 40 are listed and the button offers all 45.
    std::vector<ProcSample> ordered = memberOrder(group);
    if (ordered.size() > static_cast<std::size_t>(memberLimit))
        ordered.resize(memberLimit);
    // Looks up the present widgets by pid, so a process that is still listed keeps its widget and
    // whatever state that holds.
    std::map<std::int32_t, MemberRow *> existing;
    for (MemberRow *row : m_memberRows)
        existing[row->process().pid] = row;
    std::vector<MemberRow *> next;
    next.reserve(ordered.size());
    for (const ProcSample &p : ordered) {
        MemberRow *row = nullptr;
        if (const auto found = existing.find(p.pid); found != existing.end()) {
            row = found->second;
            // Taking the match out leaves in the map just the widgets whose process is no longer
            // listed, which are deleted below.
            existing.erase(found);
            row->setProcess(p);
        } else {
            row = new MemberRow(p, m_model, m_memberList);
        }
        next.push_back(row);
    }
    for (auto &gone : existing)
        delete gone.second;
    // The kept rows leave the layout and return at 0, 1, 2 and so on, which gives the new ranking.
    // For a row just created the removal does nothing.
    for (MemberRow *row : next)
        m_memberLayout->removeWidget(row);
    for (std::size_t i = 0; i < next.size(); ++i)
        m_memberLayout->insertWidget(static_cast<int>(i), next[i]);
    // Replaced only now that the dropped widgets are deleted, so the vector ends up without
    // pointers to them.
    m_memberRows = std::move(next);

    // Exactly 40 members all fit, so the button appears from 41 on.
    m_showAll->setVisible(n > static_cast<std::size_t>(memberLimit));
    m_showAll->setText(QStringLiteral("Show all %1 in All Processes").arg(n));
}

void ProcessInspector::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::card().resolve(this));
    p.fillRect(QRectF(0, 0, 0.5, height()), DS::hairline().resolve(this));
}

} // namespace corvint
