/*
 * Lays out the page once and afterwards derives what it shows from the store. Changes to the rows,
 * query, open sections or warming state lead to refresh(), which decides on the cards, the empty
 * message and the spinner. Arrow keys and Escape write only the store's selection; its change
 * signal comes back to refreshInspector(), which opens, swaps or closes the side panel. The panel
 * sits in a clipping slot whose width slide() animates, so the scrolling column gives up or
 * regains the space.
 */
#include "ui/declarative/processes/ProcessesView.h"

#include "model/AppModel.h"
#include "ui/declarative/processes/ProcessInspector.h"
#include "ui/declarative/processes/ProcessRow.h"
#include "ui/declarative/processes/ProcessesStore.h"
#include "ui/declarative/processes/SectionCard.h"
#include "ui/declarative/processes/VitalsStrip.h"
#include "ui/kit/CanvasView.h"
#include "ui/kit/DS.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/UiFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace corvint {

// The scrolling column; it takes the keyboard focus and the arrow keys.
class ProcessesView::Scroll : public QScrollArea {
public:
    explicit Scroll(ProcessesView &view) : QScrollArea(&view), m_view(view)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

protected:
    // Up and Down are accepted even when there is no row to move to, so the scroll area's own
    // arrow scrolling never runs. Escape is taken only while something is selected: the first
    // press clears the selection, a second one travels on.
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Up:
            m_view.move(-1);
            event->accept();
            return;
        case Qt::Key_Down:
            m_view.move(1);
            event->accept();
            return;
        case Qt::Key_Escape:
            if (m_view.m_store.selection()) {
                m_view.m_store.setSelection(std::nullopt);
                event->accept();
            } else {
                // Not ours: it goes on to whatever holds the page.
                event->ignore();
            }
            return;
        default:
            QScrollArea::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QScrollArea::focusInEvent(event);
        m_view.m_focused = true;
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QScrollArea::focusOutEvent(event);
        m_view.m_focused = false;
    }

private:
    ProcessesView &m_view;
};

namespace {

// Holds the inspector at its full width and clips it, so a narrower slot shows it entering from the trailing edge.
class InspectorSlot : public QWidget {
public:
    explicit InspectorSlot(QWidget *parent) : QWidget(parent) {}

    void setPanel(QWidget *panel)
    {
        m_panel = panel;
        // Reparenting hides a widget, so the panel has to be shown again, once it has its
        // geometry.
        panel->setParent(this);
        place();
        panel->show();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // The width ignores the slot's own: in a slot 100 wide, the panel's left 100 pixels show and
    // the rest is clipped, without the panel being laid out anew at each step.
    void place()
    {
        if (m_panel)
            m_panel->setGeometry(0, 0, ProcessInspector::panelWidth, height());
    }

    // Becomes null by itself when a replaced panel is deleted.
    QPointer<QWidget> m_panel;
};

} // namespace

ProcessesView::ProcessesView(AppModel &model, ProcessesStore &store, QWidget *parent)
    : QWidget(parent), m_model(model), m_store(store)
{
    setAutoFillBackground(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_scroll = new Scroll(*this);
    // Made without a parent; setWidget() below takes ownership.
    auto *content = new CanvasView;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    m_vitals = new VitalsStrip([this] { m_model.show(Page::performance); }, content);
    column->addWidget(m_vitals);
    for (ProcessSection section : allProcessSections) {
        auto *card = new SectionCard(section, store, model, content);
        card->setScrollArea(m_scroll);
        // The raw value is the array index, so the sections' values have to stay within 0 to 2.
        m_cards[static_cast<std::size_t>(rawValue(section))] = card;
        column->addWidget(card);
    }
    m_empty = new QLabel(content);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFont(uiFont(13));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setWordWrap(true);
    // The layout already puts its spacing above the label: 14 from the column plus 16 here makes a
    // gap of 30.
    m_empty->setContentsMargins(0, 30 - column->spacing(), 0, 0);
    column->addWidget(m_empty);
    // Takes up the spare height, so the cards stay at the top when they are short.
    column->addStretch(1);
    m_scroll->setWidget(content);
    row->addWidget(m_scroll, 1);

    // Kept out of the layouts so that it can float over the page; placeSpinner() positions it by
    // hand.
    m_spinner = new Spinner(Spinner::Size::small, this);
    m_spinner->hide();

    connect(&store, &ProcessesStore::vitalsChanged, m_vitals, &VitalsStrip::setVitals);
    // The signal reports later changes only, so the present figures are handed over once here.
    m_vitals->setVitals(store.vitals());
    for (auto signal :
         {&ProcessesStore::appsChanged, &ProcessesStore::backgroundChanged, &ProcessesStore::systemChanged})
        connect(&store, signal, this, &ProcessesView::refresh);
    connect(&store, &ProcessesStore::queryChanged, this, &ProcessesView::refresh);
    connect(&store, &ProcessesStore::expandedChanged, this, &ProcessesView::refresh);
    connect(&store, &ProcessesStore::warmingChanged, this, &ProcessesView::refresh);
    connect(&store, &ProcessesStore::selectionChanged, this, &ProcessesView::refreshInspector);
    // Both need every widget above to exist, and give the page its first state without waiting for
    // a signal.
    refresh();
    refreshInspector();
}

ProcessesView::~ProcessesView() = default;

QScrollArea &ProcessesView::scrollArea() const
{
    return *m_scroll;
}

SectionCard &ProcessesView::card(ProcessSection section) const
{
    return *m_cards[static_cast<std::size_t>(rawValue(section))];
}

bool ProcessesView::cardShown(ProcessSection section) const
{
    // isHidden() looks at the card's own flag, so the answer also holds while the page itself is
    // not on screen.
    return !card(section).isHidden();
}

ProcessInspector *ProcessesView::inspector() const
{
    // The cast holds because refreshInspector() stores nothing but a ProcessInspector here. The
    // result is already null while a closing panel is still sliding out.
    return static_cast<ProcessInspector *>(m_inspector.data());
}

bool ProcessesView::emptyMessageShown() const
{
    return !m_empty->isHidden();
}

bool ProcessesView::spinnerShown() const
{
    return !m_spinner->isHidden();
}

void ProcessesView::move(int step)
{
    const ProcessesStore::Rows rows = m_store.visibleRows();
    if (rows.empty())
        return;
    // A selected row that is filtered out or in a closed section is not found, and counts as no
    // selection.
    const auto found = std::find_if(rows.begin(), rows.end(), [this](const ProcessRow *row) {
        return m_store.selection() && row->id() == *m_store.selection();
    });
    long target = 0;
    if (found != rows.end())
        target = (found - rows.begin()) + step;
    else
        target = step <= 0 ? static_cast<long>(rows.size()) - 1 : 0;
    // With five rows and the last selected, a step of 1 gives 5, which is brought back to 4.
    target = std::clamp<long>(target, 0, static_cast<long>(rows.size()) - 1);
    m_store.setSelection(rows[static_cast<std::size_t>(target)]->id());
}

void ProcessesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSpinner();
}

void ProcessesView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::canvas().resolve(this));
}

void ProcessesView::refresh()
{
    const bool searching = !m_store.query().isEmpty();
    // The apps card is left alone and stays even when a search empties it. The other two go only
    // during a search without matches in them.
    for (ProcessSection section : {ProcessSection::background, ProcessSection::system})
        card(section).setVisible(!searching || !m_store.rows(section).empty());
    // During a search the visible rows cover every section, open or not, so an empty list means no
    // match at all.
    const bool nothing = searching && m_store.visibleRows().empty();
    m_empty->setVisible(nothing);
    if (nothing) {
        m_empty->setText(QStringLiteral("Nothing running matches \u201c") + m_store.query() +
                         QStringLiteral("\u201d."));
        QPalette palette = m_empty->palette();
        palette.setColor(QPalette::WindowText, DynamicColor::secondaryLabel().resolve(this));
        m_empty->setPalette(palette);
    }
    m_spinner->setVisible(m_store.warming() && m_store.apps().empty());
    if (!m_spinner->isHidden()) {
        placeSpinner();
        // An inspector slot is created later than the spinner and would otherwise be stacked above
        // it.
        m_spinner->raise();
    }
}

void ProcessesView::placeSpinner()
{
    const QSize size = m_spinner->size();
    m_spinner->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void ProcessesView::refreshInspector()
{
    ProcessRow *selected = m_store.selectedRow();
    const std::optional<QString> id = selected ? std::optional<QString>(selected->id()) : std::nullopt;
    // Nothing to do when the same row still has a live panel, or when there was no row and still
    // is none.
    if (id == m_inspected && (m_inspector || !id))
        return;
    m_inspected = id;
    const bool hadPanel = m_slot != nullptr;
    if (!selected) {
        if (m_slot) {
            slide(m_slot, false);
            // Forgotten at once, since slide() now sees to its deletion; a new selection during
            // the closing gets a slot of its own.
            m_slot = nullptr;
        }
        m_inspector = nullptr;
        return;
    }
    auto *panel = new ProcessInspector(selected, m_store, m_model);
    if (!m_slot) {
        m_slot = new InspectorSlot(this);
        // Added without stretch, so the scroll area takes whatever width the slot leaves.
        static_cast<QHBoxLayout *>(layout())->addWidget(m_slot);
    } else if (m_inspector) {
        // The old panel may be the sender of what changed the selection.
        m_inspector->hide();
        m_inspector->deleteLater();
    }
    static_cast<InspectorSlot *>(m_slot)->setPanel(panel);
    m_inspector = panel;
    // Only a new slot slides in; replacing the panel in an open one happens in place.
    if (!hadPanel)
        slide(m_slot, true);
}

void ProcessesView::slide(QWidget *slot, bool in)
{
    const int full = ProcessInspector::panelWidth;
    // Off screen the end state is applied directly: full width, or deletion.
    if (!isVisible()) {
        if (in)
            slot->setFixedWidth(full);
        else
            slot->deleteLater();
        return;
    }
    auto *fade = new QGraphicsOpacityEffect(slot);
    fade->setOpacity(in ? 0 : 1);
    slot->setGraphicsEffect(fade);
    slot->setFixedWidth(in ? 0 : full);
    auto *motion = new QVariantAnimation(slot);
    motion->setDuration(DS::spring().durationMs());
    motion->setEasingCurve(DS::spring().curve());
    motion->setStartValue(in ? 0.0 : 1.0);
    motion->setEndValue(in ? 1.0 : 0.0);
    connect(motion, &QVariantAnimation::valueChanged, slot, [slot, fade, full](const QVariant &value) {
        // Keeps an easing curve that overshoots from giving a negative width or one beyond the
        // full panel.
        const double t = std::clamp(value.toDouble(), 0.0, 1.0);
        slot->setFixedWidth(static_cast<int>(std::lround(full * t)));
        fade->setOpacity(t);
    });
    connect(motion, &QVariantAnimation::finished, slot, [slot, in, full] {
        if (!in) {
            // The panel is a child of the slot and is deleted with it.
            slot->deleteLater();
            return;
        }
        slot->setFixedWidth(full);
        // Removing the effect deletes it, so the settled panel is no longer painted through it.
        slot->setGraphicsEffect(nullptr);
    });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace corvint
