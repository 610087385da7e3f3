#pragma once

#include "core/ProcessSection.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace corvint {

class AppModel;
class ProcessInspector;
class ProcessesStore;
class SectionCard;
class Spinner;
class VitalsStrip;

// The declarative Processes page: one scrolling column of the vitals strip, the three section cards and a message
// when a search finds nothing, with the inspector of the selected row beside it. The arrow keys move the selection.
class ProcessesView : public QWidget {
    Q_OBJECT

public:
    ProcessesView(AppModel &model, ProcessesStore &store, QWidget *parent = nullptr);
    ~ProcessesView() override;

    // Selects the visible row `step` rows on; without a visible selection, the first for a step on and the last
    // otherwise. Stops at either end.
    void move(int step);

    bool focused() const { return m_focused; }
    QScrollArea &scrollArea() const;
    VitalsStrip &vitals() const { return *m_vitals; }
    SectionCard &card(ProcessSection section) const;
    // Whether the section's card is in the column.
    bool cardShown(ProcessSection section) const;
    QLabel &emptyMessage() const { return *m_empty; }
    bool emptyMessageShown() const;
    Spinner &spinner() const { return *m_spinner; }
    bool spinnerShown() const;
    // The panel of the selected row; null while nothing is selected.
    ProcessInspector *inspector() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Scroll;
    friend class Scroll;

    void refresh();
    void refreshInspector();
    void placeSpinner();
    void slide(QWidget *slot, bool in);

    AppModel &m_model;
    ProcessesStore &m_store;
    bool m_focused = false;
    Scroll *m_scroll;
    VitalsStrip *m_vitals;
    std::array<SectionCard *, 3> m_cards{};
    QLabel *m_empty;
    Spinner *m_spinner;
    QWidget *m_slot = nullptr;
    QPointer<QWidget> m_inspector;
    std::optional<QString> m_inspected;
};

} // namespace corvint
