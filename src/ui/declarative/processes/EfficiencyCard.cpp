/*
 * Shows the efficiency state of one process group and passes the user's switch changes to the
 * model. State comes in through set(), which stores the group, picks the text and moves the switch
 * silently. A click goes the other way, to the model, and leaves the stored state and the text
 * alone until set() is called again. The labels and the switch are child widgets, while the card's
 * background and leaf tile are painted underneath from m_on.
 */
#include "ui/declarative/processes/EfficiencyCard.h"

#include "model/AppModel.h"
#include "platform/PlatformWords.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Switch.h"
#include "ui/kit/UiFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvint {

namespace {

constexpr int kPadding = 12;
constexpr int kTile = 30;

} // namespace

EfficiencyCard::EfficiencyCard(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_switch(new Switch(Switch::Size::small))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(12);
    // The tile is painted; a spacer item gets no layout spacing beside it.
    row->addSpacing(kTile + 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("Efficiency Mode"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(uiFont(13, QFont::DemiBold));
    m_description = new QLabel(this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setFont(uiFont(11.5));
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, DynamicColor::secondaryLabel().resolve(this));
    m_description->setPalette(secondary);
    texts->addWidget(title);
    texts->addWidget(m_description);
    row->addLayout(texts, 1);
    row->addSpacing(4);
    // The switch was created without a parent; adding it to this layout makes the card its parent
    // and owner.
    row->addWidget(m_switch, 0, Qt::AlignTop);
    // Reads m_group at the moment of the click, so the change goes to the group set last.
    connect(m_switch, &Switch::toggled, this, [this](bool on) { m_model.setEfficiency(m_group, on); });
    set(m_group, false, std::nullopt);
}

QString EfficiencyCard::description(bool on, const std::optional<StatusTag::Kind> &tag)
{
    // Tested before `on`, so a paused group gets this text even though its mode is switched on. An
    // empty tag compares unequal and falls through.
    if (tag == StatusTag::Kind::efficientPaused)
        return QStringLiteral("Running at full speed while you use it. It slows down again when you switch away.");
    if (on)
        return QStringLiteral("In the background it gets a quarter of the processor it would take. Remembered for next "
                              "time.");
    return PlatformWords::apply(
        QStringLiteral("Slows it down while you're not using it, to keep your Mac quick and save battery."));
}

QString EfficiencyCard::description() const
{
    return m_description->text();
}

void EfficiencyCard::set(const ProcessGroup &group, bool on, const std::optional<StatusTag::Kind> &tag)
{
    m_group = group;
    // The painted parts depend on m_on alone; the labels and the switch repaint themselves.
    if (m_on != on)
        update();
    m_on = on;
    m_description->setText(description(on, tag));
    // Without the blocker, showing a group with a different state would emit toggled and send a
    // setEfficiency call the user never asked for.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(on);
}

void EfficiencyCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    QColor fill = m_on ? DS::good().resolve(this) : DS::canvas().resolve(this);
    if (m_on)
        fill.setAlphaF(0.08f);
    p.fillPath(card, fill);

    // The tile covers 12 to 42 on both axes, and the texts start at 54, after the margin of 12 and
    // the spacing of 42 reserved in the constructor.
    const QRectF tile(kPadding, kPadding, kTile, kTile);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 8, 8);
    p.fillPath(tileShape, (m_on ? DS::good() : DS::track()).resolve(this));
    const QColor tint = m_on ? QColor(Qt::white) : DynamicColor::secondaryLabel().resolve(this);
    const QPixmap leaf =
        Icons::symbol(m_on ? QStringLiteral("leaf.fill") : QStringLiteral("leaf"), 14, QFont::DemiBold, tint);
    // The logical size keeps the leaf centred on high-density screens, where the pixmap has more
    // pixels than it covers: a leaf 14 wide starts at 27 - 7 = 20.
    const QSizeF side = leaf.deviceIndependentSize();
    p.drawPixmap(QPointF(tile.center().x() - side.width() / 2, tile.center().y() - side.height() / 2), leaf);
}

} // namespace corvint
