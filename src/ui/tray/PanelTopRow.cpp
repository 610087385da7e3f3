/*
 * Shows one group of the top list and swaps its trailing part between a figure, a quitting tag and
 * two action buttons. MenuPanelView calls setGroup() at each refresh, which fills the parts and
 * rebinds the buttons to the group; hover and focus changes meet in followFocus() and setHover(),
 * which start the background's fade. Both paths end in applyTrailing(), which picks the trailing
 * part from m_hover and m_quitting, so these must be set before it runs. A row without a group
 * hides its parts and takes neither focus nor hover.
 */
#include "ui/tray/PanelTopRow.h"

#include "model/AppModel.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/NumericText.h"
#include "ui/kit/RowButton.h"
#include "ui/kit/StatusTag.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/ProcessIcon.h"
#include "ui/shared/ProcessMenu.h"
#include "ui/shared/RowIcon.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>

namespace corvint {

PanelTopRow::PanelTopRow(AppModel &model, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_icon(new ProcessIcon({}, {}, 18, this)),
      m_title(new FitLabel({}, uiFont(12.5), DynamicColor::label(), this)),
      m_leaf(new SymbolView(QStringLiteral("leaf.fill"), 10, QFont::Normal, DS::good(), this)),
      m_figure(new NumericText({}, withMonospacedDigits(uiFont(12)), DynamicColor::secondaryLabel(), this)),
      m_tag(new StatusTag(StatusTag::Kind::quitting, this)),
      m_buttons(new QWidget(this)),
      m_efficiency(new RowButton({}, {}, DynamicColor::secondaryLabel(), nullptr, m_buttons)),
      m_end(new RowButton({}, {}, DynamicColor::secondaryLabel(), nullptr, m_buttons)),
      m_hoverFade(new QVariantAnimation(this))
{
    Accessibility::setRole(this, QAccessible::ListItem);
    setFixedHeight(28);
    setAttribute(Qt::WA_Hover);
    for (RowButton *button : {m_efficiency, m_end}) {
        button->setFocusPolicy(Qt::TabFocus);
        // The row's own focus events don't tell it when a button inside gains or loses the focus,
        // so it watches the buttons through eventFilter().
        button->installEventFilter(this);
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &PanelTopRow::openMenu);

    m_title->setMinimumScale(1);
    m_figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The hover background comes and goes with an ease-out of 0.12 s.
    m_hoverFade->setDuration(120);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_hoverFade->setEasingCurve(easeOut);
    connect(m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverLevel = value.toDouble();
        update();
    });
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    buttons->addWidget(m_efficiency);
    buttons->addWidget(m_end);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    layout->addWidget(m_icon);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_leaf);
    layout->addWidget(m_figure);
    layout->addWidget(m_tag);
    layout->addWidget(m_buttons);
    // Starts the row empty, with its parts hidden and no focus, until the panel gives it a group.
    setGroup(nullptr, {});
}

// Takes a share in the group, so it stays valid for as long as the row or a button's action holds
// it. A null group empties the row.
void PanelTopRow::setGroup(std::shared_ptr<const ProcessGroup> group, const QString &text)
{
    // The same group's figure rolls to its new value; another group's comes at once, with its row.
    const bool same = m_group && group && m_group->id == group->id;
    // Replaced only after the comparison above, which needs the previous group.
    m_group = group;
    const bool shown = group != nullptr;
    for (QWidget *part : {static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_title)})
        part->setVisible(shown);
    setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
    if (!shown) {
        setAccessibleName(QString());
        m_leaf->hide();
        m_figure->hide();
        m_tag->hide();
        m_buttons->hide();
        // With m_group already null, this fades out the background but leaves the hidden parts
        // alone.
        setHover(false);
        update();
        return;
    }
    m_icon->setImage(RowIcon::image(*group));
    m_icon->setSymbol(RowIcon::symbol(*group));
    m_title->setText(group->title);
    // Setting the name notifies assistive tools, and this runs at every refresh, so an unchanged
    // title is left as it is.
    if (accessibleName() != group->title)
        setAccessibleName(group->title);
    if (same) {
        m_figure->roll(text);
    } else {
        // Ends a roll begun for the previous group before the new text is put in.
        m_figure->animation()->stop();
        m_figure->setText(text);
    }

    const bool efficient = m_model.isEfficient(*group);
    m_quitting = m_model.quitRequests().count(group->leader.pid) > 0;
    m_leaf->setVisible(efficient);
    // The actions keep the group they were made for, whatever the row shows when they run.
    const std::shared_ptr<const ProcessGroup> target = group;
    // The actions hold the model by plain pointer, so it must outlive the row's buttons.
    AppModel *model = &m_model;
    if (efficient) {
        m_efficiency->setSymbol(QStringLiteral("leaf.fill"));
        m_efficiency->setHelp(QStringLiteral("Turn off Efficiency Mode"));
        m_efficiency->setTint(DS::good());
        m_efficiency->setAction([model, target] { model->setEfficiency(*target, false); });
    } else {
        m_efficiency->setSymbol(QStringLiteral("leaf"));
        m_efficiency->setHelp(QStringLiteral("Efficiency Mode"));
        m_efficiency->setTint(DynamicColor::secondaryLabel());
        m_efficiency->setAction([model, target] { model->setEfficiency(*target, true); });
    }
    // The end button works in two steps: the first click asks the group to end, and once the model
    // lists its leader's pid among the quit requests, the next setGroup() turns the same button
    // into Force Quit.
    if (m_quitting) {
        m_end->setSymbol(QStringLiteral("xmark.octagon"));
        m_end->setHelp(QStringLiteral("Force Quit"));
        m_end->setAction([model, target] { model->forceQuit(*target); });
    } else {
        m_end->setSymbol(QStringLiteral("xmark.circle"));
        m_end->setHelp(group->app ? QStringLiteral("Quit") : QStringLiteral("End"));
        m_end->setAction([model, target] { model->endTask(*target); });
    }
    applyTrailing();
}

// Switches the trailing part at once and lets only the background fade. Repeated calls with the
// same state return early, so they don't restart the fade.
void PanelTopRow::setHover(bool hover)
{
    if (!m_group)
        hover = false;
    if (hover == m_hover)
        return;
    m_hover = hover;
    applyTrailing();
    m_hoverFade->stop();
    // Starting from the present level avoids a jump when the pointer turns back midway: leaving at
    // 0.4 fades from 0.4 to 0, not from 1.
    m_hoverFade->setStartValue(m_hoverLevel);
    m_hoverFade->setEndValue(hover ? 1.0 : 0.0);
    if (isVisible()) {
        m_hoverFade->start();
    } else {
        // Nobody sees a fade in a hidden row, so the level goes straight to its end.
        m_hoverLevel = hover ? 1 : 0;
        update();
    }
}

// At most one of the three shows: the buttons under hover, else the tag while quitting, else the
// figure. The leaf isn't part of this choice and stays through hover.
void PanelTopRow::applyTrailing()
{
    if (!m_group)
        return;
    m_buttons->setVisible(m_hover);
    m_tag->setVisible(!m_hover && m_quitting);
    m_figure->setVisible(!m_hover && !m_quitting);
}

QMenu *PanelTopRow::contextMenu() const
{
    return m_menu;
}

void PanelTopRow::openMenu(const QPoint &pos)
{
    if (!m_group)
        return;
    QMenu *menu = ProcessMenu{*m_group, &m_model}.build();
    // popup() returns at once, so the menu has to outlive this call and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->popup(mapToGlobal(pos));
}

void PanelTopRow::paintEvent(QPaintEvent *)
{
    if (m_hoverLevel <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_hoverLevel);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DS::hover().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    // Painted with the same opacity as the background, so the ring fades with it; focus raises the
    // hover level, which is why the early return above doesn't lose the ring.
    FocusRing::paint(painter, *this, QRectF(rect()), 6);
}

QString PanelTopRow::figureText() const
{
    // An emptied row's label keeps its last text, so the group decides whether there is a figure.
    return m_group ? m_figure->text() : QString();
}

void PanelTopRow::enterEvent(QEnterEvent *event)
{
    m_pointer = true;
    setHover(true);
    QWidget::enterEvent(event);
}

void PanelTopRow::leaveEvent(QEvent *event)
{
    // Cleared first, because followFocus() reads it.
    m_pointer = false;
    followFocus();
    QWidget::leaveEvent(event);
}

void PanelTopRow::focusInEvent(QFocusEvent *event)
{
    followFocus();
    QWidget::focusInEvent(event);
}

void PanelTopRow::focusOutEvent(QFocusEvent *event)
{
    followFocus();
    QWidget::focusOutEvent(event);
}

bool PanelTopRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        followFocus();
    // The event is only observed here; the button still gets it.
    return QWidget::eventFilter(watched, event);
}

// The application's focus widget is already the new one when the old one hears it has lost the focus.
void PanelTopRow::followFocus()
{
    // The focus counts as hover so that the keyboard can reach the buttons: focusing the row shows
    // them, Tab moves on to them, and they stay shown while one of them has the focus.
    setHover(m_pointer || hasFocus() || m_efficiency->hasFocus() || m_end->hasFocus());
}

} // namespace corvint
