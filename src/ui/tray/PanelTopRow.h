#pragma once

#include "core/ProcessGroup.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QMenu;
class QVariantAnimation;

namespace corvint {

class AppModel;
class FitLabel;
class NumericText;
class ProcessIcon;
class RowButton;
class StatusTag;
class SymbolView;

// One of the five slots of the panel's "Using the most" list. A slot keeps its place (and the pointer over it)
// while the group it shows changes; an empty one is blank space of the same height. Under the pointer it offers
// Efficiency Mode and Quit, End or Force Quit; its context menu is the process menu. Tab reaches a row that shows a
// group and then its buttons, which show while the row or a button has the focus.
class PanelTopRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString detail READ figureText)
public:
    explicit PanelTopRow(AppModel &model, QWidget *parent = nullptr);

    // The group, held rather than copied, and its figure; none empties the slot. Flags (Efficiency Mode, quitting)
    // are read now.
    void setGroup(std::shared_ptr<const ProcessGroup> group, const QString &text);
    // None while the slot is empty.
    const ProcessGroup *group() const { return m_group.get(); }

    bool hover() const { return m_hover; }
    void setHover(bool hover);

    QString figureText() const;

    // The parts, for tests.
    ProcessIcon *icon() const { return m_icon; }
    FitLabel *title() const { return m_title; }
    SymbolView *leaf() const { return m_leaf; }
    NumericText *figure() const { return m_figure; }
    StatusTag *tag() const { return m_tag; }
    RowButton *efficiencyButton() const { return m_efficiency; }
    RowButton *endButton() const { return m_end; }
    // The last context menu opened from this row, while it is open.
    QMenu *contextMenu() const;
    // The hover background's fade, and how far it has come (0: none, 1: full).
    QVariantAnimation *hoverFade() const { return m_hoverFade; }
    double hoverLevel() const { return m_hoverLevel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followFocus();
    void applyTrailing();
    void openMenu(const QPoint &pos);

    AppModel &m_model;
    std::shared_ptr<const ProcessGroup> m_group;
    bool m_hover = false;
    bool m_pointer = false;
    bool m_quitting = false;
    ProcessIcon *m_icon;
    FitLabel *m_title;
    SymbolView *m_leaf;
    NumericText *m_figure;
    StatusTag *m_tag;
    QWidget *m_buttons;
    RowButton *m_efficiency;
    RowButton *m_end;
    QVariantAnimation *m_hoverFade;
    double m_hoverLevel = 0;
    QPointer<QMenu> m_menu;
};

} // namespace corvint
