#pragma once

// What a screen reader reads of the app, through the toolkit's accessibility interfaces: the questions a reader
// asks of an object, with the app's own interfaces installed as the application installs them.
#include "ui/kit/Accessibility.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QString>

#include <ostream>
#include <vector>

namespace corvint::test {

class AccessibleTree {
public:
    AccessibleTree() { Accessibility::install(); }

    static QAccessibleInterface *of(QObject *object) { return QAccessible::queryAccessibleInterface(object); }
    static QString name(QObject *object) { return of(object) ? of(object)->text(QAccessible::Name) : QString(); }
    static QString description(QObject *object)
    {
        return of(object) ? of(object)->text(QAccessible::Description) : QString();
    }
    static QAccessible::Role role(QObject *object) { return of(object) ? of(object)->role() : QAccessible::NoRole; }
    static QAccessible::State state(QObject *object) { return of(object) ? of(object)->state() : QAccessible::State(); }

    // The interfaces under this one, depth first, as a reader walks them.
    static std::vector<QAccessibleInterface *> descendants(QAccessibleInterface *root)
    {
        std::vector<QAccessibleInterface *> all;
        if (!root)
            return all;
        for (int i = 0; i < root->childCount(); ++i) {
            QAccessibleInterface *child = root->child(i);
            if (!child)
                continue;
            all.push_back(child);
            for (QAccessibleInterface *below : descendants(child))
                all.push_back(below);
        }
        return all;
    }
};

} // namespace corvint::test

// Texts in failures as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
