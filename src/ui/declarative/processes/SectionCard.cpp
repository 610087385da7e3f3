/*
 * Draws one section of a process list as a card and keeps it in step with a shared store. Store
 * signals lead to relist() for the rows, applyOpen() for the open state, rebuildSlots() for the
 * header's column widgets and refreshTotals() for their texts. A click on the title changes the
 * store's expanded set, and the store's signal brings the change back here. The kind of widget in
 * the header slots follows m_open, and the getters cast by it, so whatever changes m_open must
 * rebuild the slots too. Short sections reuse row widgets by id; long ones use a lazy list.
 */
#include "ui/declarative/processes/SectionCard.h"

#include "platform/PlatformWords.h"
#include "ui/declarative/processes/ColumnTitle.h"
#include "ui/declarative/processes/ColumnsMenu.h"
#include "ui/declarative/processes/ProcessRowView.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/Icons.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/UiFont.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace corvint {

namespace {

constexpr int kOpenHeader = 38;
constexpr int kClosedHeader = 44;
constexpr qreal kChevronFrame = 12;
constexpr qreal kLabelGap = 7;
// Kept free at the right end of the title, so that its text doesn't run up against the first
// column slot.
constexpr qreal kMinSpace = 8;

QFont titleFont()
{
    return uiFont(13, QFont::DemiBold);
}

// A row may be the one whose button or menu led here: it goes once the event is done.
void drop(QWidget *view)
{
    // Hidden at once, because deleteLater() leaves the widget alive until control is back in the
    // event loop.
    view->hide();
    view->deleteLater();
}

QFont subtitleFont()
{
    return uiFont(12);
}

} // namespace

// The header's title: the chevron of a section that can close, the name and the count. Painted; the whole label
// takes the click.
class SectionCard::TitleButton : public QAbstractButton {
public:
    TitleButton(bool chevron, QWidget *parent) : QAbstractButton(parent), m_chevron(chevron)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void setTexts(const QString &title, const QString &subtitle)
    {
        // relist() passes the texts on every change of the rows, so equal ones stop here without a
        // new layout or repaint.
        if (title == m_title && subtitle == m_subtitle)
            return;
        m_title = title;
        m_subtitle = subtitle;
        // The size hint is measured from the texts, so the layout has to ask for it again.
        updateGeometry();
        update();
    }
    const QString &subtitle() const { return m_subtitle; }
    // Chooses between one line and two from the current width. With a chevron, a width of 200
    // leaves 200 - 19 - 8 = 173: a title of 80 and a count of 60 need 80 + 7 + 60 = 147 and share
    // a line. A width of 150 leaves 123, so they are stacked, and each may use the full 123 before
    // it is elided.
    TitleLines lines() const
    {
        // Clamped at zero, since a button narrower than the chevron and the margins would give a
        // negative room.
        const qreal room = std::max<qreal>(0, width() - textLeft() - kMinSpace);
        const QFontMetricsF titleMetrics(titleFont());
        const QFontMetricsF subtitleMetrics(subtitleFont());
        const qreal titleWidth = titleMetrics.horizontalAdvance(m_title);
        if (titleWidth + kLabelGap + subtitleMetrics.horizontalAdvance(m_subtitle) <= room)
            return {m_title, m_subtitle, false};
        // A narrow header (a small window with the inspector open) keeps both whole, one above the other.
        return {titleMetrics.elidedText(m_title, Qt::ElideRight, room, Qt::TextSingleLine),
                subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, room, Qt::TextSingleLine), true};
    }
    // Degrees run clockwise: at 0 the chevron points right (closed), at 90 down (open).
    void setAngle(qreal degrees)
    {
        m_angle = degrees;
        update();
    }

    QSize sizeHint() const override
    {
        qreal w = 0;
        if (m_chevron)
            w += kChevronFrame + kLabelGap;
        w += QFontMetricsF(titleFont()).horizontalAdvance(m_title) + kLabelGap;
        // This counts one gap more than lines() asks for, so at the hinted width both texts fit on
        // one line.
        w += QFontMetricsF(subtitleFont()).horizontalAdvance(m_subtitle) + kLabelGap + kMinSpace;
        return {static_cast<int>(std::ceil(w)), QFontMetrics(titleFont()).height()};
    }
    // The small minimum width lets the header shrink well below its texts; lines() then stacks and
    // elides them.
    QSize minimumSizeHint() const override { return {static_cast<int>(kMinSpace), sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        qreal x = 0;
        const qreal h = height();
        if (m_chevron) {
            const QPixmap mark = Icons::symbol(QStringLiteral("chevron.right"), 10, QFont::Bold,
                                               DynamicColor::secondaryLabel().resolve(this));
            const QSizeF side = mark.deviceIndependentSize();
            p.save();
            // The origin moves to the middle of the chevron's frame and the pixmap is drawn
            // centred on it, so the mark turns in place instead of swinging round the widget's
            // corner.
            p.translate(kChevronFrame / 2, h / 2);
            p.rotate(m_angle);
            p.drawPixmap(QPointF(-side.width() / 2, -side.height() / 2), mark);
            p.restore();
            x += kChevronFrame + kLabelGap;
        }
        const TitleLines shown = lines();
        const QFontMetricsF titleMetrics(titleFont());
        const QFontMetricsF subtitleMetrics(subtitleFont());
        // Must stay the same room that lines() measures with (x equals textLeft() here), or text
        // that was found to fit would be cut off.
        const qreal room = std::max<qreal>(0, width() - x - kMinSpace);
        QRectF titleBox(x, 0, room, h);
        QRectF subtitleBox = titleBox;
        if (shown.stacked) {
            // Centres the two lines as one block: in a height of 38, lines of 16 and 15 start at
            // (38 - 31) / 2 = 3.5, and the count follows at 19.5.
            const qreal top = (h - titleMetrics.height() - subtitleMetrics.height()) / 2;
            titleBox = QRectF(x, top, room, titleMetrics.height());
            subtitleBox = QRectF(x, top + titleMetrics.height(), room, subtitleMetrics.height());
        } else {
            // setLeft() moves the left edge and leaves the right one, so the count gets what the
            // title leaves of the room.
            subtitleBox.setLeft(x + titleMetrics.horizontalAdvance(shown.title) + kLabelGap);
        }
        p.setFont(titleFont());
        p.setPen(DynamicColor::label().resolve(this));
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft, shown.title);
        p.setFont(subtitleFont());
        p.setPen(DynamicColor::secondaryLabel().resolve(this));
        p.drawText(subtitleBox, Qt::AlignVCenter | Qt::AlignLeft, shown.subtitle);
    }

private:
    qreal textLeft() const { return m_chevron ? kChevronFrame + kLabelGap : 0; }

    bool m_chevron;
    QString m_title;
    QString m_subtitle;
    qreal m_angle = 0;
};

SectionCard::SectionCard(ProcessSection section, ProcessesStore &store, AppModel &model, QWidget *parent)
    : QWidget(parent), m_section(section), m_store(store), m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(content);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = ColumnsMenu{&m_store}.build();
        // popup() returns while the menu is still open, so the menu can't be freed here; it
        // deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_header->mapToGlobal(at));
    });
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(16, 0, 12, 0);
    headerRow->setSpacing(0);
    m_titleButton = new TitleButton(section != ProcessSection::apps, m_header);
    connect(m_titleButton, &QAbstractButton::clicked, this, [this] {
        if (m_section == ProcessSection::apps)
            return;
        std::set<ProcessSection> sections = m_store.expanded();
        // erase() returns how many entries it removed, so a zero means the section was closed and
        // has to be added. With {background} expanded, a click on background gives {} and a click
        // on system gives both. applyOpen() does the visible change when expandedChanged arrives.
        if (!sections.erase(m_section))
            sections.insert(m_section);
        m_store.setExpanded(sections);
    });
    headerRow->addWidget(m_titleButton, 1);
    m_slots = new QHBoxLayout;
    m_slots->setContentsMargins(0, 0, 0, 0);
    m_slots->setSpacing(0);
    headerRow->addLayout(m_slots);
    headerRow->addSpacing(ProcessRowView::stripWidth);
    column->addWidget(m_header);

    m_rowsArea = new QWidget(content);
    // Enter and Leave go to the rows area itself, so the card has to watch it through
    // eventFilter().
    m_rowsArea->installEventFilter(this);
    auto *rowsLayout = new QVBoxLayout(m_rowsArea);
    rowsLayout->setContentsMargins(6, 0, 6, 6);
    rowsLayout->setSpacing(0);
    m_eagerBox = new QWidget(m_rowsArea);
    m_eagerLayout = new QVBoxLayout(m_eagerBox);
    m_eagerLayout->setContentsMargins(0, 0, 0, 0);
    m_eagerLayout->setSpacing(0);
    rowsLayout->addWidget(m_eagerBox);
    // The list makes blank row views and fills them by index from m_rows, so m_rows and the ids
    // given to setIds() must have the same length and order.
    m_list = new LazyRowList(
        ProcessRowView::rowHeight, [this](QWidget *host) { return new ProcessRowView(m_store, m_model, host); },
        [this](QWidget *row, int index) {
            static_cast<ProcessRowView *>(row)->setRow(m_rows[static_cast<std::size_t>(index)]);
        },
        m_rowsArea);
    rowsLayout->addWidget(m_list);
    column->addWidget(m_rowsArea);

    outer->addWidget(card(content, 12));

    m_turn = new QVariantAnimation(this);
    m_turn->setDuration(DS::spring().durationMs());
    m_turn->setEasingCurve(DS::spring().curve());
    connect(m_turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_titleButton->setAngle(value.toDouble()); });

    connect(&store, &ProcessesStore::expandedChanged, this, &SectionCard::applyOpen);
    // A query also decides whether a section is open, see open().
    connect(&store, &ProcessesStore::queryChanged, this, &SectionCard::applyOpen);
    connect(&store, &ProcessesStore::columnsChanged, this, &SectionCard::rebuildSlots);
    connect(&store, &ProcessesStore::sectionTotalsChanged, this, &SectionCard::refreshTotals);
    // Listens to the change signal of its own section, so that changes in the other two don't
    // rebuild these rows.
    switch (section) {
    case ProcessSection::apps:
        connect(&store, &ProcessesStore::appsChanged, this, &SectionCard::relist);
        break;
    case ProcessSection::background:
        connect(&store, &ProcessesStore::backgroundChanged, this, &SectionCard::relist);
        break;
    case ProcessSection::system:
        connect(&store, &ProcessesStore::systemChanged, this, &SectionCard::relist);
        break;
    }

    // Starts from the opposite of the real state so that applyOpen() gets past its check for no
    // change and sets the header height, the visibility, the chevron and the slots for the first
    // time.
    m_open = !open(section, store);
    applyOpen();
    relist();
}

SectionCard::~SectionCard() = default;

void SectionCard::setScrollArea(QAbstractScrollArea *area)
{
    m_list->setScrollArea(area);
}

// Apps can't be closed, and a query opens every section. The expanded set isn't touched by that,
// so clearing the query brings back what was open before.
bool SectionCard::open(ProcessSection section, const ProcessesStore &store)
{
    return section == ProcessSection::apps || store.expanded().contains(section) || !store.query().isEmpty();
}

QString SectionCard::subtitle(ProcessSection section, std::size_t rows)
{
    // Zero takes the plural form, as in "0 programs".
    const bool one = rows == 1;
    switch (section) {
    case ProcessSection::apps:
        return one ? QStringLiteral("1 open") : QStringLiteral("%1 open").arg(rows);
    case ProcessSection::background:
        return one ? QStringLiteral("1 program") : QStringLiteral("%1 programs").arg(rows);
    case ProcessSection::system:
        return one ? QStringLiteral("1 service") : QStringLiteral("%1 services").arg(rows);
    }
    return {};
}

QString SectionCard::title(ProcessSection section)
{
    switch (section) {
    case ProcessSection::apps:
        return QStringLiteral("Apps");
    case ProcessSection::background:
        return QStringLiteral("Background");
    case ProcessSection::system:
        return PlatformWords::apply(QStringLiteral("macOS"));
    }
    return {};
}

QAbstractButton &SectionCard::titleButton() const
{
    return *m_titleButton;
}

QString SectionCard::shownSubtitle() const
{
    return m_titleButton->subtitle();
}

SectionCard::TitleLines SectionCard::titleLines() const
{
    return m_titleButton->lines();
}

std::vector<ColumnTitle *> SectionCard::columnTitles() const
{
    std::vector<ColumnTitle *> out;
    if (!m_open)
        return out;
    // The cast holds because rebuildSlots() fills the slots with ColumnTitle widgets while the
    // card is open; totalTexts() relies on the closed case in the same way.
    for (QWidget *slot : m_slotWidgets)
        out.push_back(static_cast<ColumnTitle *>(slot));
    return out;
}

std::vector<QString> SectionCard::totalTexts() const
{
    std::vector<QString> out;
    if (m_open)
        return out;
    for (QWidget *slot : m_slotWidgets)
        out.push_back(static_cast<FitLabel *>(slot)->text());
    return out;
}

int SectionCard::rowWidgetCount() const
{
    // relist() clears m_eager for a long section and gives the list no ids for a short one, so the
    // rows aren't counted twice.
    return static_cast<int>(m_eager.size()) + m_list->madeCount();
}

// Looks in whichever holder relist() filled last. In a short section an unknown id gives null.
ProcessRowView *SectionCard::rowView(const QString &id) const
{
    if (m_lazy)
        return static_cast<ProcessRowView *>(m_list->rowFor(id));
    const auto found = m_eager.find(id);
    return found == m_eager.end() ? nullptr : found->second;
}

bool SectionCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rowsArea) {
        if (event->type() == QEvent::Enter)
            m_store.setPointerInside(true);
        else if (event->type() == QEvent::Leave)
            m_store.setPointerInside(false);
    }
    // The event is just observed; the base class lets it go on to the rows area.
    return QWidget::eventFilter(watched, event);
}

// When a section above grows or shrinks, this card moves but the list keeps its place within the
// card and gets no move event of its own. Without this call it wouldn't work out anew which rows
// are in view.
void SectionCard::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_lazy && m_open)
        m_list->place();
}

// Takes the rows afresh from the store and switches between the two ways of showing them: 60 rows
// still get a widget each, 61 go to the lazy list.
void SectionCard::relist()
{
    m_rows = m_store.rows(m_section);
    m_titleButton->setTexts(title(m_section), subtitle(m_section, m_rows.size()));
    m_lazy = m_rows.size() > eagerLimit;
    if (m_lazy) {
        for (auto &[id, view] : m_eager)
            drop(view);
        // The views are about to be deleted, so no pointer to them may stay in the map.
        m_eager.clear();
        m_eagerBox->hide();
        std::vector<QString> ids;
        ids.reserve(m_rows.size());
        for (const ProcessRow *row : m_rows)
            ids.push_back(row->id());
        m_list->show();
        m_list->setIds(std::move(ids));
        return;
    }

    m_list->setIds({});
    m_list->hide();
    std::unordered_map<QString, ProcessRowView *> kept;
    // Deleting a layout item leaves its widget alive, as a child of the box. The layout is emptied
    // this way so that the views can be added again in the new order.
    while (m_eagerLayout->count() > 0)
        delete m_eagerLayout->takeAt(0);
    for (ProcessRow *row : m_rows) {
        ProcessRowView *view = nullptr;
        // Views are reused by row id, and what is left in m_eager afterwards has lost its row.
        // Going from A, B, C to C, A, D moves C and A into kept, makes a view for D and drops B.
        // Ids must be unique within the section, as kept holds one view per id.
        if (const auto found = m_eager.find(row->id()); found != m_eager.end()) {
            view = found->second;
            m_eager.erase(found);
        } else {
            view = new ProcessRowView(m_store, m_model, m_eagerBox);
        }
        view->setRow(row);
        m_eagerLayout->addWidget(view);
        view->show();
        kept.emplace(row->id(), view);
    }
    for (auto &[id, view] : m_eager)
        drop(view);
    m_eager = std::move(kept);
    m_eagerBox->setVisible(!m_rows.empty());
}

void SectionCard::applyOpen()
{
    // A query holds the section open, so a click would alter the expanded set with nothing to show
    // for it. This comes before the early return because a query can start or end without changing
    // whether this card is open.
    m_titleButton->setEnabled(m_store.query().isEmpty());
    const bool nowOpen = open(m_section, m_store);
    if (nowOpen == m_open)
        return;
    m_open = nowOpen;
    m_header->setFixedHeight(m_open ? kOpenHeader : kClosedHeader);
    m_rowsArea->setVisible(m_open);
    const qreal angle = m_open ? 90 : 0;
    m_turn->stop();
    // A card that isn't on screen takes the final angle at once, as nobody would see the turn.
    if (isVisible()) {
        m_turn->setStartValue(m_open ? 0.0 : 90.0);
        m_turn->setEndValue(angle);
        m_turn->start();
    } else {
        m_titleButton->setAngle(angle);
    }
    // Has to follow the change of m_open, which decides what kind of slot is made.
    rebuildSlots();
}

void SectionCard::rebuildSlots()
{
    // Deleting a widget also takes it out of its layout, so m_slots needs no clearing of its own.
    for (QWidget *slot : m_slotWidgets)
        delete slot;
    m_slotWidgets.clear();
    for (Metric metric : m_store.columns()) {
        QWidget *slot = nullptr;
        if (m_open) {
            slot = new ColumnTitle(metric, m_store, m_header);
        } else {
            auto *total = new FitLabel(QString(), DS::figure(), DynamicColor::secondaryLabel(), m_header);
            total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A fixed width per metric keeps the columns in place however long the figures get.
            total->setFixedWidth(presentation(metric).width);
            slot = total;
        }
        m_slots->addWidget(slot, 0, Qt::AlignVCenter);
        m_slotWidgets.push_back(slot);
    }
    // New totals are made empty and get their first text here; for an open card the call returns
    // at once.
    refreshTotals();
}

void SectionCard::refreshTotals()
{
    // While open the slots are ColumnTitle widgets, and the cast below would be wrong.
    if (m_open)
        return;
    const std::vector<Metric> &columns = m_store.columns();
    // Bounded by both sizes, in case the store's columns have changed and the slots haven't been
    // rebuilt yet.
    for (std::size_t i = 0; i < m_slotWidgets.size() && i < columns.size(); ++i)
        static_cast<FitLabel *>(m_slotWidgets[i])->setText(m_store.totalText(columns[i], m_section));
}

} // namespace corvint
