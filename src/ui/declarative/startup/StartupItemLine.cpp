/*
 * Shows one startup item as two lines of text with a control at the right end. Static functions
 * work out the texts and the control from the item; setItem() applies them, and refresh() looks at
 * the control again, since it also depends on which items the model has marked busy.
 * showTrailing() updates the present control or swaps it for another kind. A flip of the switch
 * goes to the model, and the line then shows whatever state follows from that.
 */
#include "ui/declarative/startup/StartupItemLine.h"

#include "model/AppModel.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/LinkButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Switch.h"
#include "ui/kit/ToneLabel.h"
#include "ui/kit/UiFont.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace corvint {

StartupItemLine::StartupItemLine(const StartupItem &item, AppModel &model, const StartupOpeners &openers,
                                 QWidget *parent)
    : QWidget(parent), m_item(item), m_model(model), m_openers(openers)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 5, 10, 5);
    m_row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new ToneLabel(QString(), uiFont(12), DynamicColor::label(), this);
    m_subline = new ElidedLabel(Qt::ElideMiddle, uiFont(10.5), DynamicColor::tertiaryLabel(), this);
    texts->addWidget(m_title);
    texts->addWidget(m_subline);
    m_row->addLayout(texts, 1);
    m_row->addSpacing(8);
    // Comes last because it writes to both labels. It also makes the first control, as
    // m_trailingShown is still false.
    setItem(item);
}

QString StartupItemLine::kind(const StartupItem &item)
{
    switch (item.kind) {
    case StartupItem::Kind::loginApp:
        return QStringLiteral("Opens at login");
    case StartupItem::Kind::appAgent:
        return QStringLiteral("Background helper");
    case StartupItem::Kind::agent:
        // The schedule matters for this kind alone; a scheduled daemon is still called a system
        // helper.
        return item.when == StartupItem::When::scheduled ? QStringLiteral("Runs on a schedule")
                                                         : QStringLiteral("Background helper");
    case StartupItem::Kind::daemon:
        return QStringLiteral("System helper");
    }
    return {};
}

QString StartupItemLine::title(const StartupItem &item)
{
    return item.detail.value_or(kind(item));
}

// The label wins over the app's path; with neither, the line is empty.
QString StartupItemLine::subline(const StartupItem &item)
{
    if (item.label)
        return *item.label;
    return item.appPath.value_or(QString());
}

// The order of the tests is the rule: busy beats everything, then a missing item, then one
// switched off from elsewhere. So an item turned off in the system settings gets a status text
// even when canToggleHere is set. The link is what remains.
StartupItemLine::Trailing StartupItemLine::trailing(const StartupItem &item, const std::set<QString> &busy)
{
    using Kind = Trailing::Kind;
    if (busy.count(item.id))
        return {Kind::spinner, {}, {}, false};
    if (item.missing)
        return {Kind::status, item.statusText(), {}, false};
    if (!item.enabled &&
        (item.offReason == StartupItem::OffReason::systemSettings || item.offReason == StartupItem::OffReason::byApp))
        return {Kind::status, item.statusText(), {}, false};
    if (item.canToggleHere)
        return {Kind::toggle, {}, {}, item.enabled};
    return {Kind::link, {}, item.toggleNote.value_or(QString()), false};
}

void StartupItemLine::setItem(const StartupItem &item)
{
    m_item = item;
    m_title->setText(title(item));
    m_subline->setFullText(subline(item));
    refresh();
}

void StartupItemLine::refresh()
{
    // The line connects to no model signal itself, so a change in the busy set shows after the
    // next refresh() or setItem().
    const Trailing wanted = trailing(m_item, m_model.startupBusy());
    if (m_trailingShown && wanted == m_trailing)
        return;
    showTrailing(wanted);
}

void StartupItemLine::showTrailing(const Trailing &wanted)
{
    using Kind = Trailing::Kind;
    // The same kind of control is updated in place, which spares the layout and keeps the widget
    // the user may be pointing at.
    if (m_trailingShown && wanted.kind == m_trailing.kind && wanted.kind != Kind::spinner) {
        m_trailing = wanted;
        if (m_switch) {
            // Without the blocker, setChecked() would emit toggled and send the model a change
            // that the user didn't make.
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(wanted.on);
        }
        if (m_status)
            m_status->setText(wanted.text);
        if (m_link)
            m_link->setToolTip(
                wanted.tooltip.isEmpty() ? QString() : Qt::convertFromPlainText(wanted.tooltip, Qt::WhiteSpaceNormal));
        return;
    }
    m_trailing = wanted;
    m_trailingShown = true;
    for (QWidget *old : {static_cast<QWidget *>(m_status), static_cast<QWidget *>(m_switch),
                         static_cast<QWidget *>(m_link), static_cast<QWidget *>(m_spinner)}) {
        if (old) {
            m_row->removeWidget(old);
            // Deferred, because this can run from within the switch's own toggled signal, through
            // refresh(); deleting it at once would destroy the sender in mid-call.
            old->deleteLater();
        }
    }
    // At most one of the four is set at a time, and the update in place and the toggle handler
    // test them for null.
    m_status = nullptr;
    m_switch = nullptr;
    m_link = nullptr;
    m_spinner = nullptr;

    switch (wanted.kind) {
    case Kind::spinner:
        m_spinner = new Spinner(Spinner::Size::mini, this);
        m_row->addWidget(m_spinner, 0, Qt::AlignVCenter);
        break;
    case Kind::status:
        m_status = new ToneLabel(wanted.text, uiFont(11.5), DynamicColor::secondaryLabel(), this);
        m_row->addWidget(m_status, 0, Qt::AlignVCenter);
        break;
    case Kind::toggle: {
        m_switch = new Switch(Switch::Size::mini, this);
        // Set before the connection is made, so the initial state doesn't reach the model as a
        // request.
        m_switch->setChecked(wanted.on);
        const QPointer<AppModel> model = &m_model;
        connect(m_switch, &QAbstractButton::toggled, this, [this, model](bool on) {
            if (model)
                model->setStartup({m_item}, on, m_item.displayName);
            // When the model took nothing on, the switch goes back to what the item says.
            refresh();
            // If the item became busy, refresh() has put a spinner here and m_switch is null.
            // Otherwise, for an item that is off and was clicked on, the switch reads true against
            // a stored false and is quietly set back.
            if (m_switch && m_switch->isChecked() != m_trailing.on) {
                const QSignalBlocker quiet(m_switch);
                m_switch->setChecked(m_trailing.on);
            }
        });
        m_row->addWidget(m_switch, 0, Qt::AlignVCenter);
        break;
    }
    case Kind::link:
        m_link = new LinkButton(QStringLiteral("Change in Settings"), uiFont(11.5), this);
        if (!wanted.tooltip.isEmpty())
            m_link->setToolTip(Qt::convertFromPlainText(wanted.tooltip, Qt::WhiteSpaceNormal));
        connect(m_link, &QAbstractButton::clicked, this, [this] {
            // The opener is optional; without one the link does nothing when clicked.
            if (m_openers.loginItemsSettings)
                m_openers.loginItemsSettings();
        });
        m_row->addWidget(m_link, 0, Qt::AlignVCenter);
        break;
    }
}

} // namespace corvint
