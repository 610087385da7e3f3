#pragma once

#include "ui/kit/DynamicColor.h"

#include <QObject>
#include <QPalette>

#include <map>

class QWidget;

namespace corvint {

// Keeps colour roles of a widget's palette resolved for the appearance it is shown in: again whenever the palette
// around it changes, so a switch between light and dark while the widget exists reaches it too. A role is resolved
// against the parent's palette, never the widget's own, which already holds the last result.
class ToneKeeper : public QObject {
    Q_OBJECT
public:
    // Sets the role of the active and inactive groups to the colour, now and after every change of the
    // surroundings.
    static void keep(QWidget *widget, QPalette::ColorRole role, DynamicColor color);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ToneKeeper(QWidget *widget);
    void apply();

    QWidget *m_widget;
    std::map<QPalette::ColorRole, DynamicColor> m_roles;
    bool m_applying = false;
};

} // namespace corvint
