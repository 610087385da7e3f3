/*
 * Shows one process group in a row of fixed height and offers actions on it. set() fills the child
 * widgets from the group and reads its efficiency state from the model, while the hover state
 * swaps the meter for two buttons. The buttons and the context menu act on whatever m_group holds
 * when they are used, so the row has to be set again for the group, text or efficiency state to
 * change on screen.
 */
#include "ui/pages/performance/TopAppRow.h"

#include "model/AppModel.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/Meter.h"
#include "ui/kit/RowButton.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/ProcessIcon.h"
#include "ui/shared/ProcessMenu.h"
#include "ui/shared/RowIcon.h"

#include <QHBoxLayout>
#include <QMenu>

#include <cmath>

namespace corvint {

namespace {

constexpr int kHeight = 28;

const std::shared_ptr<const ProcessGroup> &noGroup()
{
    static const auto none = std::make_shared<const ProcessGroup>();
    return none;
}

} // namespace

TopAppRow::TopAppRow(AppModel &model, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_group(noGroup()),
      m_icon(new ProcessIcon(QPixmap(), QString(), 18, this)),
      m_title(new FitLabel(QString(), uiFont(12.5), DynamicColor::label(), this)),
      m_leaf(new SymbolView(QStringLiteral("leaf.fill"), 10, QFont::Normal, DS::good(), this)),
      m_efficiency(new RowButton(QStringLiteral("leaf"), QStringLiteral("Efficiency Mode"),
                                 DynamicColor::secondaryLabel(), {}, this)),
      m_end(new RowButton(QStringLiteral("xmark.circle"), QStringLiteral("End"), DynamicColor::secondaryLabel(), {},
                          this)),
      m_meter(new Meter(0, DynamicColor::accent(), 3, 48, this)),
      m_text(new FitLabel(QString(), DS::figure(), DynamicColor::label(), this))
{
    Accessibility::setRole(this, QAccessible::ListItem);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_title->setMinimumScale(1);
    m_text->setMinimumScale(1);
    m_text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the meters of neighbouring rows in line, however long each figure is.
    m_text->setFixedWidth(72);
    m_meter->setFixedSize(48, 3);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    row->addWidget(m_icon);
    row->addWidget(m_title, 0);
    row->addWidget(m_leaf);
    row->addStretch(1);
    row->addWidget(m_efficiency);
    row->addWidget(m_end);
    row->addWidget(m_meter);
    row->addWidget(m_text);
    // Matches the initial m_hover of false: setHover(false) returns early on an equal state and
    // would not hide these.
    m_efficiency->hide();
    m_end->hide();
    m_leaf->hide();

    // The model's confirmations may refresh this row while they wait: act on copies.
    connect(m_efficiency, &QAbstractButton::clicked, this, [this] {
        // Copying the pointer is enough: it keeps this const group alive even if set() or
        // release() replaces m_group during the call.
        const std::shared_ptr<const ProcessGroup> group = m_group;
        const bool on = !m_efficient;
        m_model.setEfficiency(*group, on);
    });
    connect(m_end, &QAbstractButton::clicked, this, [this] {
        const std::shared_ptr<const ProcessGroup> group = m_group;
        m_model.endTask(*group);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = buildMenu();
        // popup() returns at once, so the menu is left to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
}

// 0.029 gives 0, while 0.03 and anything above, even beyond 1, passes unchanged. NaN, as from 0
// divided by a scale of 0, fails every comparison and so needs its own test.
double TopAppRow::meterFraction(double fraction)
{
    return fraction < 0.03 || std::isnan(fraction) ? 0 : fraction;
}

void TopAppRow::set(std::shared_ptr<const ProcessGroup> shown, const QString &text, double fraction)
{
    m_group = shown ? std::move(shown) : noGroup();
    const ProcessGroup &group = *m_group;
    m_efficient = m_model.isEfficient(group);
    m_icon->setImage(RowIcon::image(group));
    m_icon->setSymbol(RowIcon::symbol(group));
    m_title->setText(group.title);
    // Each call to setAccessibleName() is announced to accessibility clients, so an unchanged
    // title is not set again on every refresh.
    if (accessibleName() != group.title)
        setAccessibleName(group.title);
    m_leaf->setVisible(m_efficient);
    m_efficiency->setSymbol(m_efficient ? QStringLiteral("leaf.fill") : QStringLiteral("leaf"));
    m_efficiency->setHelp(m_efficient ? QStringLiteral("Turn off Efficiency Mode") : QStringLiteral("Efficiency Mode"));
    m_efficiency->setTint(m_efficient ? DS::good() : DynamicColor::secondaryLabel());
    m_end->setHelp(group.app ? QStringLiteral("Quit") : QStringLiteral("End"));
    m_meter->setFraction(meterFraction(fraction));
    m_text->setText(text);
}

// Only the group is dropped; the icon and labels keep their last contents, so the row should be
// hidden, as TopApps does first.
void TopAppRow::release()
{
    m_group = noGroup();
}

void TopAppRow::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_efficiency->setVisible(hover);
    m_end->setVisible(hover);
    m_meter->setVisible(!hover);
    update();
}

// No pointer, or a hidden row, counts as not hovered.
void TopAppRow::recheckHover(std::optional<QPoint> pointer)
{
    setHover(pointer && isVisible() && rect().contains(mapFromGlobal(*pointer)));
}

QString TopAppRow::title() const
{
    return m_title->text();
}

QString TopAppRow::text() const
{
    return m_text->text();
}

// Asks for the leaf's own flag, since isVisible() would also be false whenever the row or its
// window is not shown.
bool TopAppRow::leafShown() const
{
    return !m_leaf->isHidden();
}

QMenu *TopAppRow::buildMenu() const
{
    return ProcessMenu{*m_group, &m_model}.build();
}

QSize TopAppRow::sizeHint() const
{
    return {QWidget::sizeHint().width(), kHeight};
}

void TopAppRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHover(true);
}

void TopAppRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHover(false);
}

} // namespace corvint
