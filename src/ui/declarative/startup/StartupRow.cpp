/*
 * Shows one startup group as a line with icon, texts, memory use and a single control, above a
 * foldable list of its items. setGroup stores a new group, refills the texts and ends in refresh,
 * which works out the control the group now calls for and has showTrailing change it only if it
 * differs. The static functions derive texts and control from their arguments alone. Toggling the
 * switch goes to the model first, and the row then shows the state of its items, not the click.
 * Item lines are made when the row first opens and are reused from then on.
 */
#include "ui/declarative/startup/StartupRow.h"

#include "core/Format.h"
#include "model/AppModel.h"
#include "platform/PlatformWords.h"
#include "ui/declarative/startup/StartupItemLine.h"
#include "ui/kit/DS.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FoldAnimation.h"
#include "ui/kit/Icons.h"
#include "ui/kit/LinkButton.h"
#include "ui/kit/MenuBuilder.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Switch.h"
#include "ui/kit/ToneLabel.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/ProcessIcon.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <unordered_set>

namespace corvint {

namespace {

bool hasKind(const StartupGroup &group, StartupItem::Kind kind)
{
    return std::any_of(group.items.begin(), group.items.end(), [&](const StartupItem &i) { return i.kind == kind; });
}

bool allWhen(const StartupGroup &group, StartupItem::When when)
{
    return std::all_of(group.items.begin(), group.items.end(), [&](const StartupItem &i) { return i.when == when; });
}

// The order of the cases matters: past the two login checks the group holds no login app. One
// scheduled and one on-demand item fail both allWhen tests, so such a group is said to run in the
// background.
QString startText(const StartupGroup &group)
{
    const bool login = hasKind(group, StartupItem::Kind::loginApp);
    const bool other = std::any_of(group.items.begin(), group.items.end(),
                                   [](const StartupItem &i) { return i.kind != StartupItem::Kind::loginApp; });
    if (login && !other)
        return QStringLiteral("Opens when you log in");
    if (login)
        return QStringLiteral("Opens when you log in, with a background helper");
    if (allWhen(group, StartupItem::When::scheduled))
        return QStringLiteral("Runs on a schedule");
    if (allWhen(group, StartupItem::When::onDemand))
        return QStringLiteral("Starts when needed");
    return QStringLiteral("Runs in the background");
}

// The first item's reason speaks for the whole group. An empty group, or a first item without a
// reason, falls through to the plain "Off".
QString offText(const StartupGroup &group)
{
    const std::optional<StartupItem::OffReason> reason =
        group.items.empty() ? std::nullopt : group.items.front().offReason;
    if (reason == StartupItem::OffReason::systemSettings)
        return QStringLiteral("Off in System Settings");
    if (reason == StartupItem::OffReason::byApp)
        return QStringLiteral("Switched off by its app");
    return QStringLiteral("Off");
}

} // namespace

// The row's line: takes the pointer for the hover fill and opens the context menu.
class StartupRow::RowLine : public QWidget {
public:
    explicit RowLine(StartupRow *row) : QWidget(row), m_row(row)
    {
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(52);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The hover flag is kept in the row, so resetState can clear the fill without a leave
        // event.
        if (!m_row->isHovered())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(shape, DS::hover().resolve(this));
    }
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        m_row->setHover(true);
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        m_row->setHover(false);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // The menu is built anew for each request, so its entries match the group as it stands.
        // exec returns once the menu is closed, and the menu is then deleted here.
        QMenu *menu = m_row->menu();
        menu->exec(event->globalPos());
        delete menu;
    }

private:
    StartupRow *m_row;
};

// "<n> items" with a chevron on a capsule; the chevron turns a quarter while the row is open.
class StartupRow::ExpandButton : public QAbstractButton {
public:
    explicit ExpandButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(uiFont(11, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_turn.setDuration(DS::spring().durationMs());
        m_turn.setEasingCurve(DS::spring().curve());
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_angle = value.toReal();
            update();
        });
    }

    void setCount(int count)
    {
        setText(QString::number(count) + QStringLiteral(" items"));
        updateGeometry();
        update();
    }
    // The turn starts from the current angle, not from 0 or 90, so a click during the animation
    // doesn't make the chevron jump: closed again at 30 degrees, it runs from 30 back to 0.
    void setTurned(bool turned)
    {
        m_turned = turned;
        m_turn.stop();
        m_turn.setStartValue(m_angle);
        m_turn.setEndValue(turned ? 90.0 : 0.0);
        m_turn.start();
    }
    // Goes back to the closed look at once; the animation is stopped first so that it can't write
    // another angle afterwards.
    void reset()
    {
        m_turn.stop();
        m_turned = false;
        m_angle = 0;
        update();
    }
    bool isTurned() const { return m_turned; }
    qreal angle() const { return m_angle; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Margin 6, text, gap 2, chevron 8, margin 6: a text 40 wide gives 62. paintEvent relies
        // on the same numbers and centres the chevron at 62 - 6 - 4 = 52, so change both together.
        return {6 + metrics.horizontalAdvance(text()) + 2 + 8 + 6, metrics.height() + 3};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        p.fillPath(capsule, DS::track().resolve(this));
        const QColor tint = DynamicColor::secondaryLabel().resolve(this);
        p.setPen(tint);
        p.setFont(font());
        const QFontMetricsF metrics(font());
        p.drawText(QRectF(6, 0, metrics.horizontalAdvance(text()) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
        const QPixmap chevron = Icons::symbol(QStringLiteral("chevron.right"), 8, QFont::Bold, tint);
        if (chevron.isNull())
            return;
        // The size in logical pixels, while chevron.rect() below is in the pixmap's own pixels; at
        // a pixel ratio of 2, a 16 pixel pixmap is drawn 8 wide.
        const QSizeF side = chevron.deviceIndependentSize();
        const QPointF centre(width() - 6 - 4, height() / 2.0);
        // Moving the origin to the chevron's centre before rotating makes it turn in place; the
        // pixmap is then drawn centred on that origin.
        p.translate(centre);
        p.rotate(m_angle);
        p.drawPixmap(QRectF(QPointF(-side.width() / 2, -side.height() / 2), side), chevron, QRectF(chevron.rect()));
    }

private:
    QVariantAnimation m_turn;
    qreal m_angle = 0;
    bool m_turned = false;
};

StartupRow::StartupRow(const StartupGroup &group, AppModel &model, bool leftover, const StartupOpeners &openers,
                       QWidget *parent)
    : QWidget(parent), m_group(group), m_model(model), m_leftover(leftover), m_openers(openers)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_line = new RowLine(this);
    m_lineLayout = new QHBoxLayout(m_line);
    m_lineLayout->setContentsMargins(10, 6, 10, 6);
    m_lineLayout->setSpacing(12);
    m_icon = new ProcessIcon(QPixmap(), QString(), 30, m_line);
    if (leftover) {
        // Whether the row is a leftover comes in through the constructor, and setGroup doesn't
        // touch it, so the fade is set up once.
        m_iconFade = new QGraphicsOpacityEffect(m_icon);
        m_iconFade->setOpacity(0.6);
        m_icon->setGraphicsEffect(m_iconFade);
    }
    m_lineLayout->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_titleLine = new QHBoxLayout;
    m_titleLine->setSpacing(6);
    m_name = new ElidedLabel(Qt::ElideRight, uiFont(13, QFont::Medium), DynamicColor::label(), m_line);
    m_titleLine->addWidget(m_name, 0);
    m_titleLine->addStretch(1);
    texts->addLayout(m_titleLine);
    m_subtitle = new ElidedLabel(Qt::ElideRight, uiFont(11.5), DynamicColor::secondaryLabel(), m_line);
    texts->addWidget(m_subtitle);
    m_lineLayout->addLayout(texts, 1);

    m_usage = new ToneLabel(QString(), withMonospacedDigits(uiFont(11.5)), DynamicColor::secondaryLabel(), m_line);
    m_usage->hide();
    m_lineLayout->addWidget(m_usage, 0, Qt::AlignVCenter);

    m_trailingBox = new QWidget(m_line);
    m_trailingLayout = new QHBoxLayout(m_trailingBox);
    m_trailingLayout->setContentsMargins(0, 0, 0, 0);
    m_lineLayout->addWidget(m_trailingBox, 0, Qt::AlignVCenter);
    column->addWidget(m_line);

    m_lines = new QWidget(this);
    m_linesLayout = new QVBoxLayout(m_lines);
    // The left margin of 52 lines the items up with the name above: 10 of margin, 30 of icon and
    // 12 of spacing.
    m_linesLayout->setContentsMargins(52, 0, 0, 6);
    m_linesLayout->setSpacing(0);
    m_lines->hide();
    column->addWidget(m_lines);
    // One fold opens and closes the item list, the other is for the row as a whole; resetState
    // settles both.
    m_linesFold = new FoldAnimation(m_lines);
    m_fold = new FoldAnimation(this);

    // Comes last because it fills the labels, icon and trailing box made above and may add the
    // expand button to the title line.
    setGroup(group);
}

StartupRow::~StartupRow() = default;

// One busy item is enough: the group has a single control, and that gives way to the spinner until
// none of its items is busy.
bool StartupRow::busy(const StartupGroup &group, const std::set<QString> &busyIds)
{
    return std::any_of(group.items.begin(), group.items.end(),
                       [&](const StartupItem &item) { return busyIds.count(item.id) > 0; });
}

// The items the group's switch acts on. In a group of three where one can't be switched here, the
// model is handed the other two.
std::vector<StartupItem> StartupRow::togglable(const StartupGroup &group)
{
    std::vector<StartupItem> out;
    std::copy_if(group.items.begin(), group.items.end(), std::back_inserter(out),
                 [](const StartupItem &item) { return item.canToggleHere; });
    return out;
}

// Pids keep the items' order and may repeat: items with {10, 11} and {11} give 10, 11, 11. usage
// removes the repeats with a set, and menu takes the first pid.
std::vector<std::int32_t> StartupRow::running(const StartupGroup &group)
{
    std::vector<std::int32_t> out;
    for (const StartupItem &item : group.items)
        out.insert(out.end(), item.runningPids.begin(), item.runningPids.end());
    return out;
}

QString StartupRow::symbol(const StartupGroup &group)
{
    // One script item gives the whole group the terminal symbol. The publisher test is
    // case-sensitive, so "Shell script" matches and "Scripting" doesn't.
    const bool script = std::any_of(group.items.begin(), group.items.end(), [](const StartupItem &item) {
        return item.scriptPath.has_value() || item.publisher.contains(QLatin1String("script"), Qt::CaseSensitive);
    });
    return script ? QStringLiteral("terminal") : QStringLiteral("gearshape");
}

QString StartupRow::subtitle(const StartupGroup &group, bool leftover)
{
    if (leftover) {
        if (group.items.size() == 1)
            return QStringLiteral("The app it belonged to was deleted.");
        return QString::number(qsizetype(group.items.size())) +
               QStringLiteral(" items. The app they belonged to was deleted.");
    }
    const QString text = group.anyEnabled() ? startText(group) : offText(group);
    if (group.publisher.isEmpty())
        return text;
    // Avoids a doubled full stop: "Abc" becomes "Abc. Off", and "Abc Inc." becomes "Abc Inc. Off".
    return group.publisher + (group.publisher.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
           text;
}

std::optional<QString> StartupRow::usage(const StartupGroup &group, const Snapshot &snapshot)
{
    const std::vector<std::int32_t> pids = running(group);
    if (pids.empty())
        return std::nullopt;
    // Each sampled process is looked up in the set, so a pid shared by two items adds its memory
    // once.
    const std::unordered_set<std::int32_t> wanted(pids.begin(), pids.end());
    bool found = false;
    std::uint64_t memory = 0;
    for (const ProcSample &process : snapshot.processes) {
        if (wanted.count(process.pid)) {
            found = true;
            memory += process.memory;
        }
    }
    // The items list pids but the snapshot holds none of them, so there is no memory figure to
    // give. With no pids at all the result was already empty, which hides the label.
    if (!found)
        return QStringLiteral("Running");
    return QStringLiteral("Running, ") + Format::bytes(memory);
}

// The order sets the priority: a busy leftover shows the spinner, not Remove, so a removal can't
// be started again meanwhile. Only a group that is neither busy nor a leftover gets a switch or a
// link.
StartupRow::Trailing StartupRow::trailing(const StartupGroup &group, bool leftover, const std::set<QString> &busyIds)
{
    using Kind = Trailing::Kind;
    if (busy(group, busyIds))
        return {Kind::spinner, {}, false};
    if (leftover)
        return {Kind::remove, {}, false};
    const bool anyTogglable =
        std::any_of(group.items.begin(), group.items.end(), [](const StartupItem &item) { return item.canToggleHere; });
    if (!anyTogglable) {
        // The first note in item order explains why the group can't be switched here; the general
        // words below serve when no item has one.
        for (const StartupItem &item : group.items) {
            if (item.toggleNote)
                return {Kind::link, *item.toggleNote, false};
        }
        return {Kind::link,
                PlatformWords::apply(QStringLiteral("Switched in System Settings > General > Login Items.")), false};
    }
    const bool on = group.anyEnabled();
    return {Kind::toggle,
            on ? QStringLiteral("On: starts by itself. Switch off to stop that from your next login.")
               : QStringLiteral("Off: won't start by itself."),
            on};
}

void StartupRow::setGroup(const StartupGroup &group)
{
    // The constructor passes the group that m_group already holds, so equality alone would return
    // before anything was filled in. m_trailingShown is still false then and lets that first call
    // through.
    if (group == m_group && m_trailingShown)
        return;
    m_group = group;
    m_name->setFullText(group.displayName);
    m_subtitle->setFullText(subtitle(group, m_leftover));
    m_icon->setImage(group.iconPath ? Icons::large(*group.iconPath) : QPixmap());
    m_icon->setSymbol(m_leftover ? QStringLiteral("questionmark.app.dashed") : symbol(group));

    const int count = int(group.items.size());
    // The button is made once, when the group first has two items, and is only hidden if the group
    // shrinks. Index 1 puts it between the name and the stretch.
    if (count >= 2 && !m_expand) {
        m_expand = new ExpandButton(m_line);
        connect(m_expand, &QAbstractButton::clicked, this, [this] { setOpen(!m_open); });
        m_titleLine->insertWidget(1, m_expand, 0, Qt::AlignVCenter);
    }
    if (m_expand) {
        m_expand->setCount(count);
        m_expand->setVisible(count >= 2);
    }
    // A group that shrank to one item can't stay open: nothing would close it again.
    if (count < 2 && m_open)
        setOpen(false);
    // A closed row that was opened before still has its line widgets, so they follow the new group
    // too; a row never opened makes none.
    if (m_open || !m_lineWidgets.empty())
        updateLines();
    refresh();
}

// Brings the row in line with the model's busy ids and snapshot without a new group. An unchanged
// control is left alone, so its widget isn't rebuilt on each call.
void StartupRow::refresh()
{
    const Trailing wanted = trailing(m_group, m_leftover, m_model.startupBusy());
    if (!m_trailingShown || !(wanted == m_trailing))
        showTrailing(wanted);
    for (StartupItemLine *line : m_lineWidgets)
        line->refresh();
    refreshUsage();
}

void StartupRow::refreshUsage()
{
    // A leftover shows no usage, even if its items list running pids.
    const std::optional<QString> text = m_leftover ? std::nullopt : usage(m_group, m_model.snapshot());
    if (text)
        m_usage->setText(*text);
    m_usage->setVisible(text.has_value());
}

void StartupRow::showTrailing(const Trailing &wanted)
{
    using Kind = Trailing::Kind;
    if (m_trailingShown && wanted.kind == m_trailing.kind && wanted.kind != Kind::spinner) {
        // The same control with another state: changed in place, which costs far less than a new one.
        m_trailing = wanted;
        if (m_switch) {
            // Without the blocker, setChecked would emit toggled and send the model a change that
            // nobody asked for.
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(wanted.on);
            m_switch->setToolTip(Qt::convertFromPlainText(wanted.tooltip, Qt::WhiteSpaceNormal));
        }
        if (m_link)
            m_link->setToolTip(Qt::convertFromPlainText(wanted.tooltip, Qt::WhiteSpaceNormal));
        return;
    }
    m_trailing = wanted;
    m_trailingShown = true;
    // At most one of these exists, as each case below makes a single control. deleteLater is
    // needed because this can run inside the old control's own signal: a toggle calls refresh,
    // which may swap the switch for a spinner while the switch is still emitting.
    QWidget *current[] = {m_switch, m_remove, m_link, m_spinner};
    for (QWidget *old : current) {
        if (old) {
            m_trailingLayout->removeWidget(old);
            old->deleteLater();
        }
    }
    // The old widgets live on until the event loop deletes them, so the pointers are cleared now;
    // the in-place update above tells by them which control is there.
    m_switch = nullptr;
    m_remove = nullptr;
    m_link = nullptr;
    m_spinner = nullptr;
    const QPointer<AppModel> model = &m_model;

    switch (wanted.kind) {
    case Kind::spinner: {
        m_spinner = new Spinner(Spinner::Size::small, m_trailingBox);
        // The spinner's case returns early to keep this width; the other cases break and reach the
        // line that sets it back to 0.
        m_trailingBox->setMinimumWidth(40);
        m_trailingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
        return;
    }
    case Kind::remove: {
        auto *button = new QPushButton(QStringLiteral("Remove"), m_trailingBox);
        // Reads m_group at the moment of the click, so the button needs no update when setGroup
        // brings other items. If the model has been destroyed, the click does nothing.
        connect(button, &QAbstractButton::clicked, this, [this, model] {
            if (model)
                model->removeStartup(m_group.items, m_group.displayName + QStringLiteral("'s leftovers"));
        });
        m_remove = button;
        m_trailingLayout->addWidget(button);
        break;
    }
    case Kind::link: {
        m_link = new LinkButton(QStringLiteral("Change in Settings"), uiFont(12), m_trailingBox);
        // Converting to rich text lets Qt wrap a long tooltip and shows characters such as < as
        // they are.
        m_link->setToolTip(Qt::convertFromPlainText(wanted.tooltip, Qt::WhiteSpaceNormal));
        connect(m_link, &QAbstractButton::clicked, this, [this] {
            if (m_openers.loginItemsSettings)
                m_openers.loginItemsSettings();
        });
        m_trailingLayout->addWidget(m_link);
        break;
    }
    case Kind::toggle: {
        m_switch = new Switch(Switch::Size::small, m_trailingBox);
        // Set before the connection below is made, so the starting position doesn't reach the
        // model as a change.
        m_switch->setChecked(wanted.on);
        m_switch->setToolTip(Qt::convertFromPlainText(wanted.tooltip, Qt::WhiteSpaceNormal));
        connect(m_switch, &QAbstractButton::toggled, this, [this, model](bool on) {
            if (model)
                model->setStartup(togglable(m_group), on, m_group.displayName);
            // When the model took nothing on, the switch goes back to what the items say.
            refresh();
            // If refresh finds the wanted control unchanged, it leaves the switch where the click
            // put it: with the items still off, m_trailing.on is false while the switch shows on.
            // It is set back here, blocked so that this handler doesn't run again. After a swap to
            // a spinner, m_switch is null.
            if (m_switch && m_switch->isChecked() != m_trailing.on) {
                const QSignalBlocker quiet(m_switch);
                m_switch->setChecked(m_trailing.on);
            }
        });
        m_trailingLayout->addWidget(m_switch);
        break;
    }
    }
    m_trailingBox->setMinimumWidth(0);
}

void StartupRow::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    if (m_expand)
        m_expand->setTurned(open);
    // The lines must be in place before the fold starts, so that it opens onto the group's current
    // items. Closing keeps them for the next opening.
    if (open)
        updateLines();
    m_linesFold->setShown(open, true);
}

// Puts the row back to closed, fully shown and not hovered, with no animation. m_open is set
// directly because setOpen would animate the fold and the chevron. Existing line widgets are kept.
void StartupRow::resetState()
{
    m_open = false;
    m_linesFold->setShown(false, false);
    m_linesFold->finish();
    m_fold->setShown(true, false);
    m_fold->finish();
    if (m_expand)
        m_expand->reset();
    setHover(false);
}

// Tells of the item list's fold only; the chevron's turn and the row's own fold don't count.
bool StartupRow::isAnimating() const
{
    return m_linesFold->isRunning();
}

// Matches widgets to items by id, so a line that stays keeps its widget. With lines A, B, C and
// new items C, A, D, the widgets of C and A are reused, D gets a new one and B is deleted.
void StartupRow::updateLines()
{
    std::vector<StartupItemLine *> kept;
    kept.reserve(m_group.items.size());
    for (const StartupItem &item : m_group.items) {
        // A widget that was taken leaves null in the old list, hence the null check. It can't be
        // taken twice, so two items with the same id get a widget each.
        auto found = std::find_if(m_lineWidgets.begin(), m_lineWidgets.end(),
                                  [&](StartupItemLine *line) { return line && line->item().id == item.id; });
        StartupItemLine *line = nullptr;
        if (found != m_lineWidgets.end()) {
            line = *found;
            *found = nullptr;
            if (!(line->item() == item))
                line->setItem(item);
        } else {
            line = new StartupItemLine(item, m_model, m_openers, m_lines);
        }
        kept.push_back(line);
    }
    // What is still not null here was claimed by no item of the new group.
    for (StartupItemLine *gone : m_lineWidgets) {
        if (gone) {
            m_linesLayout->removeWidget(gone);
            gone->deleteLater();
        }
    }
    // Taking each line out and adding it at the end puts the layout in the order of the items; a
    // reused line would otherwise keep its old place.
    for (StartupItemLine *line : kept) {
        m_linesLayout->removeWidget(line);
        m_linesLayout->addWidget(line);
    }
    m_lineWidgets = std::move(kept);
}

// The button outlives a shrink to one item as a hidden widget, so the count decides here, not the
// pointer.
QAbstractButton *StartupRow::expandButton() const
{
    return m_group.items.size() >= 2 ? m_expand : nullptr;
}

// Empty until the row is first opened; after that the lines are returned even while it is closed.
std::vector<StartupItemLine *> StartupRow::lines() const
{
    return m_lineWidgets;
}

void StartupRow::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_line->update();
}

// The caller owns the returned menu. The entries hold copies of the paths, pid and openers, so
// they don't depend on the row's group staying the same while the menu is open.
QMenu *StartupRow::menu() const
{
    MenuBuilder builder;
    const QString none;
    const StartupOpeners &openers = m_openers;
    if (m_group.iconPath) {
        builder.item(PlatformWords::apply(QStringLiteral("Show in Finder")), none, true, false,
                     [reveal = openers.reveal, path = *m_group.iconPath] {
                         if (reveal)
                             reveal(path);
                     });
    }
    // Only the first item with a launch file is offered, even if several have one.
    const auto launchFile = std::find_if(m_group.items.begin(), m_group.items.end(),
                                         [](const StartupItem &item) { return item.plistPath.has_value(); });
    if (launchFile != m_group.items.end()) {
        builder.item(QStringLiteral("Show Launch File"), none, true, false,
                     [reveal = openers.reveal, path = *launchFile->plistPath] {
                         if (reveal)
                             reveal(path);
                     });
    }
    // The first item's label is searched for, and the group's display name stands in when that
    // item has no label or the group is empty.
    const QString searched =
        !m_group.items.empty() && m_group.items.front().label ? *m_group.items.front().label : m_group.displayName;
    builder.item(QStringLiteral("Search Online"), none, true, false, [search = openers.searchOnline, searched] {
        if (search)
            search(searched);
    });
    const std::vector<std::int32_t> pids = running(m_group);
    if (!pids.empty()) {
        const QPointer<AppModel> model = &m_model;
        // Opens the details of one process, the first pid in item order, as it was when the menu
        // was built.
        builder.item(QStringLiteral("Show Processes"), none, true, false, [model, pid = pids.front()] {
            if (!model)
                return;
            model->showDetails(pid);
        });
    }
    builder.separator();
    // The same words the Startup Apps page gives its way to the desktop's startup settings.
    builder.item(QStringLiteral("Change in System Settings\u2026"), none, true, false,
                 [open = openers.loginItemsSettings] {
                     if (open)
                         open();
                 });
    return builder.build();
}

} // namespace corvint
