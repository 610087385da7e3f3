#include "ui/kit/Accessibility.h"

#include "ui/kit/FitLabel.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QSplitterHandle>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace corvint::Accessibility {

namespace {

const char *const kRole = "corvintAccessibleRole";

std::vector<QPointer<QWidget>> &popups()
{
    static std::vector<QPointer<QWidget>> listed;
    return listed;
}

std::vector<QWidget *> shownPopups()
{
    std::vector<QWidget *> shown;
    for (const QPointer<QWidget> &popup : popups())
        if (popup && popup->isVisible())
            shown.push_back(popup);
    return shown;
}

class Application : public QAccessibleApplication {
public:
    int childCount() const override
    {
        return QAccessibleApplication::childCount() + static_cast<int>(shownPopups().size());
    }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const std::vector<QWidget *> shown = shownPopups();
        const auto at = static_cast<std::size_t>(index - windows);
        return at < shown.size() ? QAccessible::queryAccessibleInterface(shown[at]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0)
            return index;
        const std::vector<QWidget *> shown = shownPopups();
        const auto found = std::find(shown.begin(), shown.end(), child ? child->object() : nullptr);
        return found == shown.end() ? -1
                                    : QAccessibleApplication::childCount() + static_cast<int>(found - shown.begin());
    }
};

// Without an accessible name or description of its own, a widget answers what it draws now: its "text" and
// "detail" properties. Read when asked, a live figure sends no event each time it changes.
class Widget : public QAccessibleWidget {
public:
    Widget(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (!text.isEmpty())
            return text;
        if (t == QAccessible::Name)
            text = widget()->property("text").toString().remove(QLatin1Char('&'));
        else if (t == QAccessible::Description)
            text = widget()->property("detail").toString();
        return text;
    }
};

// The toolkit's own button interface calls any checkable button a check box; this one keeps the role it is given.
// A widget of the app's own that acts as a button is pressed through its trigger() slot.
class Button : public Widget {
public:
    Button(QWidget *widget, QAccessible::Role role) : Widget(widget, role) {}

    QAbstractButton *button() const { return qobject_cast<QAbstractButton *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (QAbstractButton *b = button()) {
            state.checkable = b->isCheckable();
            state.checked = b->isChecked();
            state.pressed = b->isDown();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << (button() && button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled())
            return;
        if (action != pressAction() && action != toggleAction())
            QAccessibleWidget::doAction(action);
        else if (QAbstractButton *b = button())
            b->click();
        else
            QMetaObject::invokeMethod(widget(), "trigger");
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (object == qApp && className == QLatin1String(qApp->metaObject()->className()))
        return new Application;
    if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto *label = qobject_cast<FitLabel *>(object))
        return new Widget(label, QAccessible::StaticText);
    // A dividing line and the sidebar's dragging edge read as a frame and an unknown object otherwise.
    if (auto *frame = qobject_cast<QFrame *>(object);
        frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine))
        return new Widget(frame, QAccessible::Separator);
    if (auto *handle = qobject_cast<QSplitterHandle *>(object))
        return new Widget(handle, QAccessible::Separator);
    const QVariant role = object->property(kRole);
    if (!role.isValid())
        return nullptr;
    const auto given = static_cast<QAccessible::Role>(role.toInt());
    if (qobject_cast<QAbstractButton *>(object) || given == QAccessible::Button)
        return new Button(static_cast<QWidget *>(object), given);
    return new Widget(static_cast<QWidget *>(object), given);
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    QAccessible::installFactory(factory);
    // An interface the toolkit already made for the application lists no popup: it goes, and the next question
    // makes this one.
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    if (app && !dynamic_cast<Application *>(app))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    install();
    widget->setProperty(kRole, static_cast<int>(role));
    // The toolkit makes a widget's interface for the events its constructor sends (a button's text): one made
    // before the role was given goes, and the next question makes it with the role.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
    if (made && (!dynamic_cast<Widget *>(made) || made->role() != role))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void listPopup(QWidget *popup)
{
    install();
    auto &listed = popups();
    listed.erase(std::remove(listed.begin(), listed.end(), nullptr), listed.end());
    if (std::find(listed.begin(), listed.end(), popup) == listed.end())
        listed.emplace_back(popup);
}

void announce(QWidget *widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvint::Accessibility
