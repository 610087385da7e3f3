#pragma once

// The accessibility events the app sends, kept as a screen reader's bridge would receive them: the toolkit sends
// none until a bridge turns it on, so this turns it on for its lifetime and takes the events in the bridge's place.
#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace corvint::test {

class AccessibleEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        QAccessible::Role role;
        QString name;
    };

    AccessibleEvents()
    {
        s_current = this;
        m_previous = QAccessible::installUpdateHandler(&AccessibleEvents::record);
        if (QPlatformAccessibility *platform = platformAccessibility())
            platform->setActive(true);
    }
    ~AccessibleEvents()
    {
        if (QPlatformAccessibility *platform = platformAccessibility())
            platform->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
        s_current = nullptr;
    }
    AccessibleEvents(const AccessibleEvents &) = delete;
    AccessibleEvents &operator=(const AccessibleEvents &) = delete;

    // Whether the toolkit sends events at all here (a platform without accessibility sends none).
    static bool available() { return platformAccessibility() != nullptr; }

    // The events of one type about one object, in the order sent.
    std::vector<Event> about(const QObject *object, QAccessible::Event type) const
    {
        std::vector<Event> out;
        for (const Event &event : events)
            if (event.type == type && event.object == object)
                out.push_back(event);
        return out;
    }

    std::vector<Event> events;

private:
    static QPlatformAccessibility *platformAccessibility()
    {
        QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
        return integration ? integration->accessibility() : nullptr;
    }
    // What the object is and says at the moment of the event: a reader asks then, not later.
    static void record(QAccessibleEvent *event)
    {
        if (!s_current)
            return;
        QAccessibleInterface *iface = event->accessibleInterface();
        s_current->events.push_back({event->type(), event->object(), iface ? iface->role() : QAccessible::NoRole,
                                     iface ? iface->text(QAccessible::Name) : QString()});
    }

    static inline AccessibleEvents *s_current = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace corvint::test
