/*
 * Shows one process row as a fixed-height card and turns clicks on it into selection, menu, and
 * model actions. Row, store, pointer and size changes lead to a sync, which works out a layout,
 * keeps it in m_geometry and places the child widgets; painting then reads that kept layout.
 * Changes to the metric figures skip the sync and only ask for a repaint, because the cells are
 * read from the row while painting. Selection lives in the store, so a click writes it there and
 * the view hears of it through the store's signal. Button actions go to the model with the row's
 * group, and a row without a group offers none.
 */
#include "ui/declarative/processes/ProcessRowView.h"

#include "model/AppModel.h"
#include "ui/declarative/processes/ProcessRow.h"
#include "ui/declarative/processes/ProcessesStore.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"
#include "ui/kit/RowButton.h"
#include "ui/kit/ShapeCache.h"
#include "ui/kit/StatusTag.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/ProcessIcon.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace corvint {

namespace {

constexpr qreal kLeading = 10;
constexpr qreal kTrailing = 6;
constexpr qreal kIcon = 20;
constexpr qreal kGap = 9;
// The least room kept between the text part of the row and the first metric cell.
constexpr qreal kMinSpace = 6;
constexpr qreal kRadius = 7;
constexpr int kButton = 24;
constexpr int kButtonGap = 2;

QFont titleFont()
{
    return uiFont(13);
}

QFont badgeFont()
{
    // Worked out again only when the application's font changes: finding digits of one width is slow.
    static std::optional<std::pair<QFont, QFont>> made;
    // The application font is the cache key: while it compares equal, the stored badge font is
    // handed out again, and a different one replaces both halves of the pair.
    const QFont base = QGuiApplication::font();
    if (!made || !(made->first == base))
        made.emplace(base, withMonospacedDigits(uiFont(10.5, QFont::Medium)));
    return made->second;
}

QFont detailFont()
{
    return uiFont(11.5);
}

// The secondary tint leaves the switch and shares the final return, which also gives the function
// a result after the switch.
DynamicColor tintColor(ProcessRowView::Button::Tint tint)
{
    switch (tint) {
    case ProcessRowView::Button::Tint::good:
        return DS::good();
    case ProcessRowView::Button::Tint::critical:
        return DS::critical();
    case ProcessRowView::Button::Tint::secondary:
        break;
    }
    return DynamicColor::secondaryLabel();
}

} // namespace

ProcessRowView::ProcessRowView(ProcessesStore &store, AppModel &model, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(model)
{
    setMouseTracking(true);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both buttons start with an empty action. Symbol, help, tint and action are written by sync
    // from what buttons() returns, so the values here last only until the first row with a group
    // is hovered or selected.
    m_efficiency = new RowButton(QStringLiteral("leaf"), QString(), DynamicColor::secondaryLabel(), {}, this);
    m_end = new RowButton(QStringLiteral("xmark.circle"), QString(), DynamicColor::secondaryLabel(), {}, this);
    m_tag = new StatusTag(StatusTag::Kind::efficient, this);
    // Lets presses on the tag fall through to the row, so clicking there selects like anywhere
    // else on the card.
    m_tag->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden explicitly, since Qt would otherwise show these children together with the row when
    // it is first shown.
    m_efficiency->hide();
    m_end->hide();
    m_tag->hide();
    // The selection belongs to the store, so both the row that loses it and the row that gains it
    // learn of it here. These two connections outlast any change of row.
    connect(&store, &ProcessesStore::selectionChanged, this, &ProcessRowView::refresh);
    connect(&store, &ProcessesStore::columnsChanged, this, &ProcessRowView::refresh);
}

// Moves the view from one row to another. The old row's connections must go first, or a row no
// longer shown would go on refreshing this view. The final refresh lays out the new row at once,
// without waiting for one of its signals.
void ProcessRowView::setRow(ProcessRow *row)
{
    if (row == m_row)
        return;
    // Drops what this view connected to the old row, lambdas included, because they were connected
    // with this view as their context.
    if (m_row)
        disconnect(m_row, nullptr, this, nullptr);
    m_row = row;
    // A reused widget may already be under the pointer.
    m_hover = underMouse();
    if (row) {
        connect(row, &ProcessRow::titleChanged, this, &ProcessRowView::refresh);
        connect(row, &ProcessRow::detailChanged, this, &ProcessRowView::refresh);
        connect(row, &ProcessRow::symbolChanged, this, &ProcessRowView::refresh);
        // These five signals share one signature, so they fit in one list; memory and diskKnown
        // carry other types and are connected separately. None of these figures moves the title,
        // badge, detail or tag, so a repaint is enough and the text isn't laid out again.
        for (auto signal : {&ProcessRow::cpuChanged, &ProcessRow::energyChanged, &ProcessRow::diskChanged,
                            &ProcessRow::networkChanged, &ProcessRow::gpuChanged})
            connect(row, signal, this, [this] { update(); });
        connect(row, &ProcessRow::memoryChanged, this, [this] { update(); });
        connect(row, &ProcessRow::diskKnownChanged, this, [this] { update(); });
        // A count, tag or efficiency change can alter the layout or the strip, so these take the
        // full refresh.
        connect(row, &ProcessRow::countChanged, this, &ProcessRowView::refresh);
        connect(row, &ProcessRow::tagChanged, this, &ProcessRowView::refresh);
        connect(row, &ProcessRow::efficientChanged, this, &ProcessRowView::refresh);
    }
    refresh();
}

bool ProcessRowView::selected() const
{
    // An empty selection compares unequal to any id, so nothing selected means false here.
    return m_row && m_store.selection() == m_row->id();
}

// Returns either nothing or exactly two buttons, efficiency first and ending second. The order is
// a contract with sync, which gives the first entry to m_efficiency and the second to m_end.
std::vector<ProcessRowView::Button> ProcessRowView::buttons(const ProcessRow &row, bool hoverOrSelected)
{
    if (!row.group || !hoverOrSelected)
        return {};
    std::vector<Button> out;
    if (row.efficient()) {
        out.push_back({QStringLiteral("leaf.fill"), QStringLiteral("Turn off Efficiency Mode"), Button::Tint::good,
                       Button::Action::efficiencyOff});
    } else {
        out.push_back({QStringLiteral("leaf"),
                       QStringLiteral("Efficiency Mode: slow it down while it's in the background"),
                       Button::Tint::secondary, Button::Action::efficiencyOn});
    }
    // The tag decides the ending button. A group that doesn't respond gets Force Quit in the
    // critical tint; one already asked to quit gets the same action in the plain tint; any other
    // gets the ordinary end action, worded by whether the group has an app.
    const std::optional<StatusTag::Kind> tag = row.tag();
    if (tag == StatusTag::Kind::notResponding) {
        out.push_back({QStringLiteral("xmark.octagon"), QStringLiteral("Force Quit"), Button::Tint::critical,
                       Button::Action::forceQuit});
    } else if (tag == StatusTag::Kind::quitting) {
        out.push_back({QStringLiteral("xmark.octagon"), QStringLiteral("Force Quit"), Button::Tint::secondary,
                       Button::Action::forceQuit});
    } else {
        // The page offers no key for ending, so the help names none.
        out.push_back({QStringLiteral("xmark.circle"), row.group->app ? QStringLiteral("Quit") : QStringLiteral("End"),
                       Button::Tint::secondary, Button::Action::endTask});
    }
    return out;
}

// Energy is shaded by fixed bounds, not by its bar fraction: 0.3 is quiet, 3 low, 12 normal and 20
// or more heavy. Other metrics need their text, so it is made here and passed to the other
// overload.
MetricCell::Level ProcessRowView::level(Metric metric, const ProcessRow &row, const ProcessesStore &store)
{
    using Level = MetricCell::Level;
    if (metric == Metric::energy) {
        const double energy = row.energy();
        // NaN falls through every comparison; it is no figure, so it reads as quiet.
        if (!(energy >= 0.5))
            return Level::quiet;
        if (energy < 5)
            return Level::low;
        if (energy < 20)
            return Level::normal;
        return Level::heavy;
    }
    return level(metric, row, store, ProcessesStore::text(metric, row));
}

// Energy goes back to the overload without text, which settles it before it would call here, so
// the two can't call each other endlessly.
MetricCell::Level ProcessRowView::level(Metric metric, const ProcessRow &row, const ProcessesStore &store,
                                        const QString &text)
{
    using Level = MetricCell::Level;
    if (metric == Metric::energy)
        return level(metric, row, store);
    const double value = row.value(metric);
    // A small figure whose text already reads as zero is shaded quiet too, so that shade and text
    // agree.
    if (value == 0 || text.startsWith(QLatin1String("0 ")) || text == QLatin1String("0%"))
        return Level::quiet;
    // Heavy starts at 0.6 of the bar. A CPU figure of 0.35 has the fraction 0.7 and is heavy; 0.25
    // has 0.5 and is normal.
    return store.fraction(metric, value) >= 0.6 ? Level::heavy : Level::normal;
}

std::vector<MetricCell> ProcessRowView::cells() const
{
    std::vector<MetricCell> out;
    if (!m_row)
        return out;
    for (Metric metric : m_store.columns()) {
        const double fraction = m_store.fraction(metric, m_row->value(metric));
        QString text = ProcessesStore::text(metric, *m_row);
        // The shade is judged from the text, so it must be worked out before the text is moved
        // into the cell.
        const MetricCell::Level shade = level(metric, *m_row, m_store, text);
        // A NaN or infinite fraction becomes an empty bar, so the cell is handed a finite number.
        out.push_back({std::move(text), std::isfinite(fraction) ? fraction : 0, shade});
    }
    return out;
}

RowButton *ProcessRowView::efficiencyButton() const
{
    // Asks whether the button would show if the row did, so the answer holds even while the row
    // itself is off screen.
    return m_efficiency->isVisibleTo(this) ? m_efficiency : nullptr;
}

RowButton *ProcessRowView::endButton() const
{
    return m_end->isVisibleTo(this) ? m_end : nullptr;
}

// The leaf is painted where the end button sits, so it gives way as soon as hover or selection
// brings the strip up.
bool ProcessRowView::showsLeaf() const
{
    return m_row && m_row->group && m_row->efficient() && !(m_hover || selected());
}

// Says only that a badge is wanted; geometry() still leaves it out when there isn't room for it.
bool ProcessRowView::showsBadge() const
{
    return m_row && m_row->count() >= 2;
}

std::optional<ProcessMenu> ProcessRowView::menu() const
{
    if (!m_row || !m_row->group)
        return std::nullopt;
    return ProcessMenu{*m_row->group, &m_model, commands};
}

double ProcessRowView::opacity() const
{
    return m_fade ? m_fade->opacity() : 1;
}

// The layout is renewed before the repaint is asked for, so painting finds the geometry of the
// current row.
void ProcessRowView::refresh()
{
    sync();
    update();
}

void ProcessRowView::sync()
{
    // Hover or selection alone is enough to bring up the strip, and without a row the list is
    // empty, which hides both buttons below.
    const std::vector<Button> shown = m_row ? buttons(*m_row, m_hover || selected()) : std::vector<Button>{};
    RowButton *strip[] = {m_efficiency, m_end};
    for (std::size_t i = 0; i < 2; ++i) {
        RowButton *button = strip[i];
        if (i >= shown.size()) {
            button->hide();
            continue;
        }
        button->setSymbol(shown[i].symbol);
        button->setHelp(shown[i].help);
        button->setTint(tintColor(shown[i].tint));
        // The action is captured by value because the list it comes from ends with this call,
        // while the button may be clicked much later.
        button->setAction([this, action = shown[i].action] { act(action); });
        button->show();
    }

    const bool suspended = m_row && m_row->tag() == StatusTag::Kind::suspended;
    // The effect is made once on entering suspension and kept over later syncs.
    if (suspended && !m_fade) {
        m_fade = new QGraphicsOpacityEffect(this);
        m_fade->setOpacity(suspendedOpacity);
        setGraphicsEffect(m_fade);
    } else if (!suspended && m_fade) {
        // Qt deletes the installed effect when another, or none, is set, so the pointer must be
        // cleared with it or opacity() would read a deleted object.
        setGraphicsEffect(nullptr);
        m_fade = nullptr;
    }

    m_geometry = geometry();
    // The tuples point into m_geometry, so this has to follow the assignment above. Each text is
    // prepared with the font painting will use, which spares a new layout then.
    for (auto [laid, text, font] : {std::tuple{&m_geometry.titleLaid, &m_geometry.titleText, titleFont()},
                                    std::tuple{&m_geometry.detailLaid, &m_geometry.detailText, detailFont()}}) {
        laid->setText(*text);
        // Without this Qt guesses the format, and a process title that looks like markup would be
        // drawn as rich text.
        laid->setTextFormat(Qt::PlainText);
        laid->prepare(QTransform(), font);
    }
    const Geometry &g = m_geometry;
    if (m_row && m_row->tag() && !g.tag.isEmpty()) {
        m_tag->setKind(*m_row->tag());
        m_tag->setGeometry(g.tag.toAlignedRect());
        m_tag->show();
    } else {
        m_tag->hide();
    }
    // The strip is placed from the right edge. At a width of 400, right is 394, the end button
    // starts at 370 and the efficiency button at 344, leaving the gap of 2 between them.
    const int right = width() - static_cast<int>(kTrailing);
    const int top = (height() - kButton) / 2;
    m_end->move(right - kButton, top);
    m_efficiency->move(right - 2 * kButton - kButtonGap, top);
}

ProcessRowView::Geometry ProcessRowView::geometry() const
{
    Geometry g;
    qreal cellsWidth = 0;
    for (Metric metric : m_store.columns())
        cellsWidth += presentation(metric).width;
    // The cells are anchored to the right, before the strip. With a width of 800 and columns
    // adding up to 300, they start at 800 - 6 - 62 - 300 = 432. This is set even without a row;
    // the other fields then stay empty.
    g.cellsLeft = width() - kTrailing - stripWidth - cellsWidth;
    if (!m_row)
        return g;
    const qreal h = height();
    g.icon = QRectF(kLeading, (h - kIcon) / 2, kIcon, kIcon);
    qreal x = g.icon.right() + kGap;
    // Continuing that example, x is 10 + 20 + 9 = 39 and the room is 432 - 6 - 39 = 387. In a very
    // narrow row the difference would be negative, so it stops at 0.
    qreal room = std::max<qreal>(0, g.cellsLeft - kMinSpace - x);

    // The title is given its room first; what is left goes to the badge, the tag, then the detail.
    const QFontMetricsF titleMetrics(titleFont());
    // Rounded up so that a fraction of a pixel doesn't elide a title that fits.
    const qreal titleWidth = std::min(room, std::ceil(titleMetrics.horizontalAdvance(m_row->title())));
    g.titleText = titleMetrics.elidedText(m_row->title(), Qt::ElideRight, titleWidth, Qt::TextSingleLine);
    g.title = QRectF(x, 0, titleWidth, h);
    x += titleWidth;
    room -= titleWidth;

    qreal badgeWidth = 0;
    if (showsBadge()) {
        const QFontMetricsF metrics(badgeFont());
        const QSizeF size(std::ceil(metrics.horizontalAdvance(QString::number(m_row->count()))) + 10,
                          std::ceil(metrics.height()) + 2);
        // The badge is shown whole or not at all; only the title and the detail are elided.
        if (room >= kGap + size.width()) {
            badgeWidth = kGap + size.width();
            g.badge = QRectF(x + kGap, (h - size.height()) / 2, size.width(), size.height());
            x += badgeWidth;
            room -= badgeWidth;
        }
    }
    qreal tagWidth = 0;
    if (m_row->tag()) {
        // Hidden until now, the tag may not have its style's font yet; its size hint needs it.
        m_tag->ensurePolished();
        const QSize hint = m_tag->sizeHint();
        if (room >= kGap + hint.width())
            tagWidth = kGap + hint.width();
        // The tag's share is taken off before the detail is measured, though the tag is placed
        // after it. A long detail is elided and can't push the tag out.
        room -= tagWidth;
    }
    if (m_row->detail() && room > kGap) {
        const QFontMetricsF metrics(detailFont());
        const qreal natural = std::ceil(metrics.horizontalAdvance(*m_row->detail()));
        const qreal width = std::min(room - kGap, natural);
        g.detailText = metrics.elidedText(*m_row->detail(), Qt::ElideRight, width, Qt::TextSingleLine);
        g.detail = QRectF(x + kGap, 0, width, h);
        x += kGap + width;
    }
    // By now x is past the detail, or past the badge or title when there is no detail, so the tag
    // follows whichever text came last.
    if (tagWidth > 0) {
        const QSize hint = m_tag->sizeHint();
        g.tag = QRectF(x + kGap, (h - hint.height()) / 2, hint.width(), hint.height());
    }
    return g;
}

// Runs when a strip button is clicked. Row and group are checked again, because the row may have
// gone since the button was set up.
void ProcessRowView::act(Button::Action action)
{
    if (!m_row || !m_row->group)
        return;
    // The row may be filled anew by what the model does; work on a copy of its group.
    const ProcessGroup group = *m_row->group;
    switch (action) {
    case Button::Action::efficiencyOn:
        m_model.setEfficiency(group, true);
        break;
    case Button::Action::efficiencyOff:
        m_model.setEfficiency(group, false);
        break;
    case Button::Action::forceQuit:
        m_model.forceQuit(group);
        break;
    case Button::Action::endTask:
        m_model.endTask(group);
        break;
    }
}

bool ProcessRowView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_row) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Geometry &g = m_geometry;
        if (!g.badge.isEmpty() && g.badge.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("%1 processes").arg(m_row->count()), this);
            return true;
        }
        // Off the badge, an open tip is closed and the event is left ignored, so the row doesn't
        // claim a tip it has no text for.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void ProcessRowView::paintEvent(QPaintEvent *event)
{
    // Every row is the same rounded card: drawn once, then copied.
    static ShapeCache background;
    background.prepare(size(), devicePixelRatioF(), {DS::card().resolve(this), {}, kRadius}, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.fillPath(shape, DS::card().resolve(this));
    });
    QPainter p(this);
    background.draw(p, event->region());
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, kRadius, kRadius);
    // Selection wins over hover, so a selected row keeps its accent tint under the pointer.
    if (selected()) {
        QColor accent = DynamicColor::accent().resolve(this);
        accent.setAlphaF(0.14f);
        p.fillPath(shape, accent);
    } else if (m_hover) {
        p.fillPath(shape, DS::hover().resolve(this));
    }
    if (!m_row)
        return;

    const Geometry &g = m_geometry;
    paintProcessIcon(p, g.icon, m_row->icon.value_or(QPixmap()), m_row->symbol(), this);
    // Laid out when the row last synced; drawn centred on the line as the text would be.
    auto drawLaid = [&p](const QRectF &box, const QStaticText &laid) {
        p.drawStaticText(QPointF(box.left(), box.top() + (box.height() - laid.size().height()) / 2), laid);
    };
    // The font must be the one the text was prepared with, or QStaticText lays itself out again at
    // each draw. The colour comes from the pen, so it is resolved here and not in the layout.
    p.setFont(titleFont());
    p.setPen(DynamicColor::label().resolve(this));
    drawLaid(g.title, g.titleLaid);
    if (!g.badge.isEmpty()) {
        QPainterPath capsule;
        // A radius of half the height makes the ends full half circles.
        capsule.addRoundedRect(g.badge, g.badge.height() / 2, g.badge.height() / 2);
        p.fillPath(capsule, DS::track().resolve(this));
        p.setFont(badgeFont());
        p.setPen(DynamicColor::secondaryLabel().resolve(this));
        p.drawText(g.badge, Qt::AlignCenter, QString::number(m_row->count()));
    }
    if (!g.detail.isEmpty()) {
        p.setFont(detailFont());
        p.setPen(DynamicColor::tertiaryLabel().resolve(this));
        drawLaid(g.detail, g.detailLaid);
    }

    // The cells walk right from cellsLeft by the same column widths that geometry() added up, so
    // the last one ends where the strip begins.
    qreal x = g.cellsLeft;
    const std::vector<MetricCell> shown = cells();
    const std::vector<Metric> &columns = m_store.columns();
    for (std::size_t i = 0; i < shown.size() && i < columns.size(); ++i) {
        const qreal w = presentation(columns[i]).width;
        shown[i].paint(p, QRectF(x, 0, w, bounds.height()), this);
        x += w;
    }

    if (showsLeaf()) {
        const QPixmap leaf = Icons::symbol(QStringLiteral("leaf.fill"), 11, QFont::Normal, DS::good().resolve(this));
        const QSizeF side = leaf.deviceIndependentSize();
        // The same frame as the end button's: at a width of 800 it starts at 770. The pixmap is
        // centred by its device-independent size, which keeps it in place on high-density screens.
        const qreal frameLeft = bounds.width() - kTrailing - kButton;
        p.drawPixmap(QPointF(frameLeft + (kButton - side.width()) / 2, (bounds.height() - side.height()) / 2), leaf);
    }
}

void ProcessRowView::resizeEvent(QResizeEvent *event)
{
    // Elision and the places of cells, buttons and tag all depend on the width.
    QWidget::resizeEvent(event);
    sync();
}

void ProcessRowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Text measures can change once the row is on its screen.
    sync();
}

void ProcessRowView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hover = true;
    refresh();
}

void ProcessRowView::leaveEvent(QEvent *event)
{
    // Moving onto one of the strip's buttons sends the row no leave event, since they are its
    // children, so the strip stays up while it is being used.
    QWidget::leaveEvent(event);
    m_hover = false;
    refresh();
}

void ProcessRowView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_row) {
        // The view doesn't mark itself; the store's signal refreshes it. Pressing a row that is
        // already selected changes nothing and doesn't clear the selection.
        m_store.setSelection(m_row->id());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ProcessRowView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_row || !m_row->group) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const std::optional<AppInfo> &app = m_row->group->app;
    // Only a regular app is switched to, and only if a command is set. For any other group the
    // double click is still accepted, so it doesn't travel on to the parent.
    if (app && app->kind == AppInfo::Kind::regular && commands.switchTo)
        commands.switchTo(app->pid);
    event->accept();
}

void ProcessRowView::contextMenuEvent(QContextMenuEvent *event)
{
    const std::optional<ProcessMenu> built = menu();
    if (!built) {
        event->ignore();
        return;
    }
    // popup() returns at once, so the menu outlives this function and has to delete itself when it
    // closes.
    QMenu *popup = built->build();
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->popup(event->globalPos());
}

} // namespace corvint
