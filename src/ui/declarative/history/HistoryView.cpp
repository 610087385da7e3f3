/*
 * Shows per-app totals as a table in a scrolling card, sorted by a chosen column and narrowed by
 * the search text. A feed change, a new query and a click on a column title each lead to redraw(),
 * which rebuilds m_rows through rows() and hands their ids to the list. The list then fills its
 * row widgets by index from m_rows, so the two must stay in step. The sort key is kept in the
 * settings store, not in the view, and is read again at each redraw.
 */
#include "ui/declarative/history/HistoryView.h"

#include "core/Format.h"
#include "model/AppModel.h"
#include "model/LiveFeed.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/declarative/QueryBox.h"
#include "ui/kit/CanvasView.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/SearchText.h"
#include "ui/kit/UiFont.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

const QString kDefaultSort = QStringLiteral("cputime");

// NaN would make the order inconsistent; it sorts, and scales bars, as nothing.
double finiteOrZero(double value)
{
    return std::isnan(value) ? 0 : value;
}

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps markup in a text, such as a typed query shown in the empty message, from being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setTextColor(QWidget *widget, const DynamicColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolve(widget));
    widget->setPalette(palette);
}

} // namespace

// A column title: the sort mark and the title at the trailing edge; the whole rectangle takes the click.
class HistoryView::HeaderButton : public QAbstractButton {
public:
    HeaderButton(const Column &column, QWidget *parent) : QAbstractButton(parent), m_id(column.id)
    {
        setText(column.title);
        // The same width as the cells beneath, so the title lines up with its figures.
        setFixedWidth(column.width);
        setCursor(Qt::PointingHandCursor);
        setFont(DS::caption());
    }

    const QString &id() const { return m_id; }
    bool marked() const { return m_marked; }
    void setMarked(bool marked)
    {
        // redraw() calls this for every header each time, so an unchanged mark costs no repaint.
        if (m_marked == marked)
            return;
        m_marked = marked;
        update();
    }
    QColor color() const { return (m_marked ? DynamicColor::label() : DynamicColor::secondaryLabel()).resolve(this); }

    QSize sizeHint() const override { return {width(), QFontMetrics(font()).height() + 4}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tint = color();
        const QFontMetricsF metrics(font());
        const QString title = metrics.elidedText(text(), Qt::ElideRight, width(), Qt::TextSingleLine);
        const qreal textWidth = metrics.horizontalAdvance(title);
        p.setFont(font());
        p.setPen(tint);
        p.drawText(QRectF(0, 0, width(), height()), Qt::AlignVCenter | Qt::AlignRight, title);
        if (m_marked) {
            const QPixmap chevron = Icons::symbol(QStringLiteral("chevron.down"), 8, QFont::Bold, tint);
            // A pixmap's height is in device pixels: 16 at ratio 2 is 8 in the painter's units.
            const qreal side = chevron.height() / chevron.devicePixelRatioF();
            // The mark sits 3 before the text: with width 100, text 50 and a mark 8 wide, it
            // starts at 39.
            const qreal x = width() - textWidth - 3 - chevron.width() / chevron.devicePixelRatioF();
            p.drawPixmap(QPointF(x, (height() - side) / 2), chevron);
        }
    }

private:
    QString m_id;
    bool m_marked = false;
};

HistoryView::HistoryView(AppModel &model, LiveFeed &feed, QueryBox &query, QWidget *parent)
    : QScrollArea(parent), m_model(model), m_query(query)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that is there at any row count keeps the columns from shifting when the list outgrows
    // the page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *content = new CanvasView;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(20, 20, 20, 20);

    auto *cardContent = new QWidget;
    auto *column = new QVBoxLayout(cardContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(cardContent);
    auto *headerRow = new QHBoxLayout(header);
    // The 16 at the sides equals the rows box's margin of 6 plus a row's own padding of 10, which
    // keeps titles and cells in line.
    headerRow->setContentsMargins(16, 12, 16, 8);
    headerRow->setSpacing(0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("Since each app opened"), uiFont(13, QFont::DemiBold), header));
    QLabel *subtitle = plainLabel(QStringLiteral("Totals reset when an app quits."), uiFont(11.5), header);
    setTextColor(subtitle, DynamicColor::secondaryLabel());
    titles->addWidget(subtitle);
    headerRow->addLayout(titles);
    headerRow->addSpacing(8);
    headerRow->addStretch(1);
    for (const Column &c : columns()) {
        auto *button = new HeaderButton(c, header);
        connect(button, &QAbstractButton::clicked, this, [this, id = c.id] { setSortKey(id); });
        m_headers.push_back(button);
        headerRow->addWidget(button, 0, Qt::AlignBottom);
    }
    column->addWidget(header);

    auto *rowsBox = new QWidget(cardContent);
    auto *rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->setContentsMargins(6, 0, 6, 6);
    // The first callback makes an empty row widget, the second fills one for an index. Filling
    // reads m_rows, so an index is good only while the list's ids come from the same rows.
    m_list = new LazyRowList(
        HistoryRow::rowHeight, [this](QWidget *host) { return new HistoryRow(m_model, host); },
        [this](QWidget *row, int index) {
            const Row &shown = m_rows[static_cast<std::size_t>(index)];
            static_cast<HistoryRow *>(row)->set(shown.group, shown.cells);
        },
        rowsBox);
    m_list->setScrollArea(this);
    rowsLayout->addWidget(m_list);
    column->addWidget(rowsBox);

    m_empty = plainLabel(QString(), uiFont(13), cardContent);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(30, 30, 30, 30);
    setTextColor(m_empty, DynamicColor::secondaryLabel());
    column->addWidget(m_empty);

    outer->addWidget(card(cardContent, 12));
    outer->addStretch(1);
    setWidget(content);

    connect(&feed, &LiveFeed::changed, this, &HistoryView::redraw);
    connect(&query, &QueryBox::textChanged, this, &HistoryView::redraw);
    // Fills the page now instead of waiting for the first change of the feed or query.
    redraw();
}

HistoryView::~HistoryView() = default;

const std::vector<HistoryView::Column> &HistoryView::columns()
{
    // The order here is the display order, and rows() counts on it: its fallback index 1 has to
    // stay the CPU time column. It also knows the column without a bar by the id "since". Each
    // entry pairs a number, used for sorting and bars, with the function that words it. Byte
    // counts are raised to zero before the cast, since converting a negative double to an unsigned
    // type is undefined.
    static const std::vector<Column> list{
        {QStringLiteral("since"), QStringLiteral("Open for"), 110,
         [](const ProcessGroup &g, Date time) { return time - g.leader.startTime; },
         [](double seconds) { return Format::age(seconds); }},
        {QStringLiteral("cputime"), QStringLiteral("CPU time"), 100,
         [](const ProcessGroup &g, Date) { return g.cpuTime(); }, [](double s) { return Format::cpuTime(s); }},
        {QStringLiteral("written"), QStringLiteral("Disk written"), 110,
         [](const ProcessGroup &g, Date) { return static_cast<double>(g.diskWriteTotal()); },
         [](double bytes) { return Format::bytes(static_cast<std::uint64_t>(std::max(bytes, 0.0))); }},
        {QStringLiteral("network"), QStringLiteral("Network"), 100,
         [](const ProcessGroup &g, Date) { return static_cast<double>(g.netTotal()); },
         [](double bytes) { return Format::bytes(static_cast<std::uint64_t>(std::max(bytes, 0.0))); }},
        {QStringLiteral("energy"), QStringLiteral("Energy"), 96,
         [](const ProcessGroup &g, Date) { return g.energyTotal(); }, [](double j) { return Format::energy(j); }},
    };
    return list;
}

std::vector<HistoryView::Row> HistoryView::rows(const AppModel &model, const QString &query, const QString &sortKey)
{
    const std::vector<Column> &cols = columns();
    // One time for the whole pass, so the open times of different apps are measured to the same
    // moment.
    const Date time = model.snapshot().time;
    struct Entry {
        const ProcessGroup *group;
        std::vector<double> values;
    };
    // Sorting moves pointers and numbers; a group is copied when its Row is built at the end.
    std::vector<Entry> entries;
    for (const ProcessGroup &g : model.groups()) {
        // System groups are left out, and so are groups whose leader isn't marked as detailed.
        if (g.section == ProcessSection::system || !g.leader.detailed)
            continue;
        if (!query.isEmpty() && !SearchText::contains(g.title, query))
            continue;
        Entry entry{&g, {}};
        entry.values.reserve(cols.size());
        for (const Column &c : cols)
            entry.values.push_back(c.value(g, time));
        entries.push_back(std::move(entry));
    }

    // Stays in force when the stored key matches no column; it agrees with kDefaultSort.
    std::size_t sortColumn = 1;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].id == sortKey)
            sortColumn = i;
    }
    // Largest first. The stable sort keeps equal values in the model's order, so apps with the
    // same figure don't trade places by chance.
    std::stable_sort(entries.begin(), entries.end(), [sortColumn](const Entry &a, const Entry &b) {
        return finiteOrZero(a.values[sortColumn]) > finiteOrZero(b.values[sortColumn]);
    });

    // Taken over the groups that passed the filter, so a search rescales the bars to the apps it
    // leaves.
    std::vector<double> maxima(cols.size(), 0.0);
    for (const Entry &e : entries) {
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (std::isfinite(e.values[i]))
                maxima[i] = std::max(maxima[i], e.values[i]);
        }
    }

    std::vector<Row> out;
    out.reserve(entries.size());
    for (const Entry &e : entries) {
        Row row{*e.group, {}};
        row.cells.reserve(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            // CPU times of 200, 50 and 5 give 1, 0.25 and 0.025, and the last is too small for
            // HistoryRow to draw a bar. A column whose largest value is zero gives 0 instead of
            // dividing by it.
            const double fraction = maxima[i] > 0 ? finiteOrZero(e.values[i]) / maxima[i] : 0;
            row.cells.push_back(
                {cols[i].id, cols[i].text(e.values[i]), cols[i].width, fraction, cols[i].id == QLatin1String("since")});
        }
        out.push_back(std::move(row));
    }
    return out;
}

QString HistoryView::sortKey() const
{
    return m_model.defaults().string(SettingsKeys::historySort).value_or(kDefaultSort);
}

void HistoryView::setSortKey(const QString &key)
{
    // Stored first, because redraw() reads the key back from the settings. Clicking the marked
    // column again keeps the order, as there is no ascending sort.
    m_model.defaults().set(SettingsKeys::historySort, key);
    redraw();
}

void HistoryView::redraw()
{
    const QString key = sortKey();
    // Replaced before setIds() below, since the list's fill callback looks its rows up here.
    m_rows = rows(m_model, m_query.text(), key);
    for (HeaderButton *button : m_headers)
        button->setMarked(button->id() == key);
    std::vector<QString> ids;
    ids.reserve(m_rows.size());
    for (const Row &row : m_rows)
        ids.push_back(row.group.id);
    m_list->setIds(std::move(ids));
    m_empty->setVisible(m_rows.empty());
    if (m_rows.empty()) {
        // Without a query, an empty table means no totals yet; with one, it means nothing matched,
        // and the text repeats the query.
        m_empty->setText(m_query.text().isEmpty()
                             ? QStringLiteral("Totals appear here a moment after Corvint opens.")
                             : QStringLiteral("No apps match \u201c%1\u201d.").arg(m_query.text()));
    }
}

QAbstractButton *HistoryView::headerButton(const QString &column) const
{
    for (HeaderButton *button : m_headers) {
        if (button->id() == column)
            return button;
    }
    // No column has this id; callers must expect null.
    return nullptr;
}

bool HistoryView::headerMarked(const QString &column) const
{
    for (HeaderButton *button : m_headers) {
        if (button->id() == column)
            return button->marked();
    }
    return false;
}

QColor HistoryView::headerColor(const QString &column) const
{
    for (HeaderButton *button : m_headers) {
        if (button->id() == column)
            return button->color();
    }
    // An invalid QColor stands for an unknown column.
    return {};
}

} // namespace corvint
