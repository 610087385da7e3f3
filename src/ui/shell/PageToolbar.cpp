#include "ui/shell/PageToolbar.h"

#include "platform/PlatformWords.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToneKeeper.h"
#include "ui/pages/ServicesFilter.h"
#include "ui/shell/PageContainer.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <tuple>

namespace corvint {

namespace {

const QString kActionPrefix = QStringLiteral("action.");
constexpr int kFoldMargin = 96;

QString placeholder(Page page)
{
    switch (page) {
    case Page::appHistory:
        return QStringLiteral("Search apps");
    case Page::startup:
        return QStringLiteral("Search startup items");
    case Page::services:
        return QStringLiteral("Search services");
    default:
        return QStringLiteral("Search by name or PID");
    }
}

} // namespace

PageToolbar::PageToolbar(QToolBar *toolbar, PageContainer &container, QObject *parent)
    : QObject(parent), m_toolbar(toolbar), m_container(container), m_measure(std::make_unique<QToolButton>())
{
    m_measure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_measure->setAutoRaise(true);
    m_toolbar->installEventFilter(this);
}

bool PageToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar) {
        switch (event->type()) {
        case QEvent::Resize:
            fit();
            break;
        // What the items' width is measured from changed: an item's size, which items show, the font or the style.
        case QEvent::LayoutRequest:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            m_neededWidth.reset();
            break;
        default:
            break;
        }
    }
    if (watched == m_searchField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_searchField->text().isEmpty()) {
        m_searchField->clear();
        emit m_searchField->textEdited(QString());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

int PageToolbar::neededWidth() const
{
    const auto *layout = m_toolbar->layout();
    int width = layout ? layout->contentsMargins().left() + layout->contentsMargins().right() : 0;
    int items = 0;
    for (QAction *action : m_toolbar->actions()) {
        if (!action->isVisible())
            continue;
        QWidget *widget = m_toolbar->widgetForAction(action);
        if (!widget)
            continue;
        ++items;
        const auto *button = qobject_cast<QToolButton *>(widget);
        if (!button || m_actionButtons.count(button->objectName()) == 0) {
            width += widget->sizeHint().width();
            continue;
        }
        // An action's width with its title, measured on a button of its own that is never shown.
        m_measure->setFont(button->font());
        m_measure->setText(button->text());
        m_measure->setIcon(button->icon());
        m_measure->setIconSize(button->iconSize());
        width += m_measure->sizeHint().width();
    }
    return width + (layout ? layout->spacing() : 0) * std::max(0, items - 1) +
           m_toolbar->style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, m_toolbar);
}

void PageToolbar::fit()
{
    // Narrower than its items with their titles, the toolbar shows its actions as symbols only (their titles stay
    // as tooltips) rather than fold items away out of sight.
    // With room to spare: the toolbar's own layout spaces its items a little wider than their hints add up to.
    // Measuring lays out every title, and the page's state is validated at every tick of its figures: the width is
    // measured again only once something it comes from has changed.
    if (!m_neededWidth) {
        m_neededWidth = neededWidth();
        ++m_measures;
    }
    const bool fold = *m_neededWidth + kFoldMargin > m_toolbar->width();
    if (fold == m_folded)
        return;
    m_folded = fold;
    for (const auto &[id, button] : m_actionButtons)
        button->setToolButtonStyle(fold ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

bool PageToolbar::hasSearch(Page page)
{
    return page != Page::performance && page != Page::settings;
}

QLineEdit *PageToolbar::searchField() const
{
    return indexOf(search) >= 0 ? m_searchField.data() : nullptr;
}

QStringList PageToolbar::items() const
{
    QStringList ids;
    for (const auto &item : m_items)
        ids << item.first;
    return ids;
}

QToolButton *PageToolbar::actionButton(const QString &id) const
{
    const auto found = m_actionButtons.find(id);
    return found == m_actionButtons.end() ? nullptr : found->second;
}

int PageToolbar::indexOf(const QString &id) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].first == id)
            return static_cast<int>(i);
    }
    return -1;
}

void PageToolbar::insertItem(const QString &id, int index, Page page)
{
    QWidget *widget = nullptr;
    if (id == search) {
        auto *field = new QLineEdit(m_toolbar);
        field->setObjectName(search);
        field->setClearButtonEnabled(true);
        // The clear button is the field's only button, and draws no text.
        for (QToolButton *clear : field->findChildren<QToolButton *>())
            clear->setAccessibleName(QStringLiteral("Clear Search"));
        field->setFixedWidth(220);
        field->setPlaceholderText(placeholder(page));
        field->setAccessibleName(placeholder(page));
        connect(field, &QLineEdit::textEdited, this, &PageToolbar::searchEdited);
        // Esc empties the field as its clear button does.
        field->installEventFilter(this);
        m_searchField = field;
        widget = field;
    } else if (id == accessory) {
        auto *control = new QWidget(m_toolbar);
        control->setObjectName(accessory);
        control->setToolTip(QStringLiteral("Show"));
        control->setAccessibleName(QStringLiteral("Show"));
        auto *row = new QHBoxLayout(control);
        row->setContentsMargins(0, 0, 6, 0);
        row->setSpacing(0);
        auto *group = new QButtonGroup(control);
        group->setExclusive(true);
        const QString labels[] = {QStringLiteral("All"), QStringLiteral("Third-party"),
                                  PlatformWords::apply(QStringLiteral("macOS"))};
        for (int i = 0; i < 3; ++i) {
            auto *segment = new QToolButton(control);
            Accessibility::setRole(segment, QAccessible::RadioButton);
            // Tab reaches the chosen one, the arrows choose another.
            segment->setFocusPolicy(Qt::TabFocus);
            segment->setText(labels[i]);
            segment->setCheckable(true);
            segment->setChecked(i == 0);
            group->addButton(segment, i);
            row->addWidget(segment);
        }
        connect(group, &QButtonGroup::idClicked, this, &PageToolbar::filterChanged);
        m_filter = group;
        widget = control;
    } else if (id.startsWith(kActionPrefix)) {
        PageController *current = m_container.current();
        if (!current)
            return;
        const QString actionID = id.mid(kActionPrefix.size());
        for (const ToolbarAction &action : current->toolbarActions()) {
            if (action.id != actionID)
                continue;
            auto *button = new QToolButton(m_toolbar);
            // A push button, or a toggle with its state where the action is on or off.
            Accessibility::setRole(button, QAccessible::Button);
            // Some actions (Refresh, Clean Up Leftovers) have no key of their own: Tab reaches every one.
            button->setFocusPolicy(Qt::TabFocus);
            button->setObjectName(action.id);
            button->setText(action.title);
            button->setIcon(Icons::symbolIcon(action.symbol));
            button->setToolTip(action.tooltip);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setAutoRaise(true);
            connect(button, &QToolButton::clicked, this, [this, actionID] { actionPressed(actionID); });
            m_actionButtons[action.id] = button;
            if (m_folded)
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            widget = button;
            break;
        }
        if (!widget)
            return;
    } else {
        return;
    }
    QAction *item = index < static_cast<int>(m_items.size()) ? m_toolbar->insertWidget(m_items[index].second, widget)
                                                             : m_toolbar->addWidget(widget);
    m_items.insert(m_items.begin() + index, {id, item});
    m_neededWidth.reset();
}

void PageToolbar::removeItem(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    QAction *item = m_items[static_cast<std::size_t>(index)].second;
    m_items.erase(m_items.begin() + index);
    m_toolbar->removeAction(item);
    delete item; // and the widget it holds
    m_neededWidth.reset();
}

void PageToolbar::pageChanged()
{
    PageController *page = m_container.current();
    if (!page)
        return;
    const Page shown = page->page();

    for (std::size_t i = 0; i < m_items.size();) {
        const QString &id = m_items[i].first;
        if (id == accessory || id.startsWith(kActionPrefix))
            removeItem(id);
        else
            ++i;
    }
    m_actionButtons.clear();

    int at = indexOf(search);
    if (at < 0)
        at = static_cast<int>(m_items.size());
    if (shown == Page::services)
        insertItem(accessory, at++, shown);
    for (const ToolbarAction &action : page->toolbarActions()) {
        const int before = static_cast<int>(m_items.size());
        insertItem(kActionPrefix + action.id, at, shown);
        if (static_cast<int>(m_items.size()) > before)
            ++at;
    }
    if (indexOf(search) < 0 && hasSearch(shown))
        insertItem(search, static_cast<int>(m_items.size()), shown);
    else if (!hasSearch(shown))
        removeItem(search);

    const QString text = m_searchTexts.count(shown) ? m_searchTexts[shown] : QString();
    if (QLineEdit *field = searchField(); field && hasSearch(shown)) {
        field->setText(text);
        field->setPlaceholderText(placeholder(shown));
        field->setAccessibleName(placeholder(shown));
    }
    page->onStateChange = [self = QPointer(this)] {
        if (self) {
            self->validate();
            emit self->pageStateChanged();
        }
    };
    page->searchChanged(text);
    validate();
}

void PageToolbar::validate()
{
    PageController *page = m_container.current();
    if (!page)
        return;
    for (const ToolbarAction &action : page->toolbarActions()) {
        QToolButton *button = actionButton(action.id);
        if (!button)
            continue;
        button->setEnabled(action.isEnabled ? action.isEnabled() : true);
        QString text = action.title;
        QString symbolName = action.symbol;
        if (action.label)
            std::tie(text, symbolName) = action.label();
        if (button->text() != text) {
            button->setText(text);
            button->setIcon(Icons::symbolIcon(symbolName));
            m_neededWidth.reset();
        }
        const bool on = action.isOn ? action.isOn() : false;
        button->setCheckable(static_cast<bool>(action.isOn));
        button->setChecked(on);
        // Resolved again at every switch of appearance, in a green that reads on the button's on state.
        for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
            ToneKeeper::keep(button, role, on ? Theme::goodText() : DynamicColor([role](bool, const QPalette &around) {
                                 return around.color(role);
                             }));
    }
    fit();
}

std::vector<QWidget *> PageToolbar::focusStops() const
{
    std::vector<QWidget *> stops;
    for (const auto &item : m_items) {
        QWidget *widget = m_toolbar->widgetForAction(item.second);
        if (!widget)
            continue;
        if (widget->focusPolicy() & Qt::TabFocus) {
            stops.push_back(widget);
            continue;
        }
        for (QWidget *part : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (part->focusPolicy() & Qt::TabFocus)
                stops.push_back(part);
    }
    return stops;
}

void PageToolbar::focusSearch()
{
    PageController *page = m_container.current();
    QLineEdit *field = searchField();
    if (!page || !hasSearch(page->page()) || !field)
        return;
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

void PageToolbar::actionPressed(const QString &id)
{
    PageController *page = m_container.current();
    if (!page)
        return;
    for (const ToolbarAction &action : page->toolbarActions()) {
        if (action.id == id) {
            if (action.perform)
                action.perform();
            validate();
            return;
        }
    }
}

void PageToolbar::filterChanged(int segment)
{
    PageController *page = m_container.current();
    ServicesFilterTarget *target = page ? page->servicesFilter() : nullptr;
    if (!target)
        return;
    target->setFilter(segment == 2   ? ServicesFilter::apple
                      : segment == 1 ? ServicesFilter::thirdParty
                                     : ServicesFilter::all);
    target->rebuild();
}

void PageToolbar::searchEdited(const QString &text)
{
    PageController *page = m_container.current();
    if (!page)
        return;
    m_searchTexts[page->page()] = text;
    page->searchChanged(text);
}

} // namespace corvint
