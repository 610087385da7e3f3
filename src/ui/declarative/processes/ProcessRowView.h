#pragma once

#include "ui/declarative/processes/Metric.h"
#include "ui/declarative/processes/MetricCell.h"
#include "ui/shared/ProcessCommands.h"
#include "ui/shared/ProcessMenu.h"

#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <optional>
#include <vector>

class QGraphicsOpacityEffect;

namespace corvint {

class AppModel;
class ProcessRow;
class ProcessesStore;
class RowButton;
class StatusTag;

// One process group of a section card: icon, title, count badge, detail and status tag, one metric cell per shown
// column, and the actions strip. Painted; the strip's buttons and the tag are its only children. A click selects, a
// double click brings a regular app forward, a right-click opens the process menu.
class ProcessRowView : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 38;
    static constexpr int stripWidth = 62;
    static constexpr double suspendedOpacity = 0.55;

    // One button of the actions strip.
    struct Button {
        enum class Tint { secondary, good, critical };
        enum class Action { efficiencyOn, efficiencyOff, forceQuit, endTask };
        QString symbol;
        QString help;
        Tint tint = Tint::secondary;
        Action action = Action::endTask;

        bool operator==(const Button &) const = default;
    };

    ProcessRowView(ProcessesStore &store, AppModel &model, QWidget *parent = nullptr);

    // Shows another row (or none); the row is followed as the store fills it.
    void setRow(ProcessRow *row);
    ProcessRow *row() const { return m_row; }

    bool hover() const { return m_hover; }
    bool selected() const;

    // The strip's buttons for a row, hovered or selected; none without a group.
    static std::vector<Button> buttons(const ProcessRow &row, bool hoverOrSelected);
    static MetricCell::Level level(Metric metric, const ProcessRow &row, const ProcessesStore &store);
    // The same, with the cell's text already made.
    static MetricCell::Level level(Metric metric, const ProcessRow &row, const ProcessesStore &store,
                                   const QString &text);
    // The cells of the shown columns, in order.
    std::vector<MetricCell> cells() const;
    // The strip's buttons while they show; null otherwise.
    RowButton *efficiencyButton() const;
    RowButton *endButton() const;
    // The leaf mark of a row in Efficiency Mode that shows while the buttons don't.
    bool showsLeaf() const;
    bool showsBadge() const;
    StatusTag &tag() const { return *m_tag; }
    // The row's context menu; none without a group.
    std::optional<ProcessMenu> menu() const;
    // 1, or less while the row is suspended.
    double opacity() const;

    // Bringing an app forward; tests put a recorder in.
    ProcessCommands commands = ProcessCommands::system();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Geometry {
        QRectF icon;
        QRectF title;
        QString titleText;
        QRectF badge;
        QRectF detail;
        QString detailText;
        QRectF tag;
        qreal cellsLeft = 0;
        // The title and the detail laid out for drawing.
        QStaticText titleLaid;
        QStaticText detailLaid;
    };

    void refresh();
    // Lays the row out again (kept for painting) and places its buttons and tag.
    void sync();
    Geometry geometry() const;
    void act(Button::Action action);

    ProcessesStore &m_store;
    AppModel &m_model;
    QPointer<ProcessRow> m_row;
    bool m_hover = false;
    RowButton *m_efficiency;
    RowButton *m_end;
    StatusTag *m_tag;
    QGraphicsOpacityEffect *m_fade = nullptr;
    // The layout the last sync worked out: every change of what it depends on syncs.
    Geometry m_geometry;
};

} // namespace corvint
