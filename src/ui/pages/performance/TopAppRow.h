#pragma once

#include "core/ProcessGroup.h"

#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>

class QMenu;

namespace corvint {

class AppModel;
class FitLabel;
class Meter;
class ProcessIcon;
class RowButton;
class SymbolView;

// One app of a top-apps list: its icon, title and figure with a meter of its share; under the pointer the meter
// gives way to an Efficiency Mode button and a Quit or End button; a right click opens the process menu.
class TopAppRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString detail READ text)

public:
    TopAppRow(AppModel &model, QWidget *parent = nullptr);

    // Shows the group, held rather than copied; its efficiency state is read now and the buttons act on what they
    // show.
    void set(std::shared_ptr<const ProcessGroup> group, const QString &text, double fraction);
    // Lets go of the group of a row no longer listed, which would otherwise hold a past tick's processes.
    void release();

    const ProcessGroup &group() const { return *m_group; }
    bool hover() const { return m_hover; }
    void setHover(bool hover);
    // Takes the hover state from where the pointer is (in global coordinates; none: not over this row's list): a row
    // moved under a still pointer gets no enter or leave.
    void recheckHover(std::optional<QPoint> pointer);

    // A share below 3 % shows an empty meter.
    static double meterFraction(double fraction);

    QString title() const;
    QString text() const;
    bool leafShown() const;
    RowButton *efficiencyButton() const { return m_efficiency; }
    RowButton *endButton() const { return m_end; }
    Meter *meter() const { return m_meter; }
    // The process menu of the row's group; the caller owns it.
    QMenu *buildMenu() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    AppModel &m_model;
    // Never null.
    std::shared_ptr<const ProcessGroup> m_group;
    bool m_efficient = false;
    bool m_hover = false;
    ProcessIcon *m_icon;
    FitLabel *m_title;
    SymbolView *m_leaf;
    RowButton *m_efficiency;
    RowButton *m_end;
    Meter *m_meter;
    FitLabel *m_text;
};

} // namespace corvint
