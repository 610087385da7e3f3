#pragma once

#include "core/ProcessSection.h"
#include "ui/declarative/processes/ProcessesStore.h"

#include <QPointer>
#include <QWidget>

#include <unordered_map>
#include <vector>

class QAbstractButton;
class QAbstractScrollArea;
class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace corvint {

class AppModel;
class ColumnTitle;
class FitLabel;
class LazyRowList;
class ProcessRowView;

// One process section as a rounded card: a header with the section's name, its count and one slot per shown
// column (sortable titles while open, the section's totals while closed), then, while open, its rows. Keeps no
// state of its own: all of it is the store's.
class SectionCard : public QWidget {
    Q_OBJECT

public:
    // Sections of more rows than this make row widgets only for the rows in view.
    static constexpr std::size_t eagerLimit = 60;

    SectionCard(ProcessSection section, ProcessesStore &store, AppModel &model, QWidget *parent = nullptr);
    ~SectionCard() override;

    // The scroll area whose viewport decides which rows of a long section are made.
    void setScrollArea(QAbstractScrollArea *area);

    static bool open(ProcessSection section, const ProcessesStore &store);
    static QString subtitle(ProcessSection section, std::size_t rows);
    // "Apps", "Background", and the name of the operating system for the system section.
    static QString title(ProcessSection section);

    ProcessSection section() const { return m_section; }
    bool isOpen() const { return m_open; }
    QAbstractButton &titleButton() const;
    QString shownSubtitle() const;
    // The title and the count as the header draws them at its width: on one line when both fit, else the count
    // under the title, each elided only when it doesn't fit a line of its own.
    struct TitleLines {
        QString title;
        QString subtitle;
        bool stacked = false;
    };
    TitleLines titleLines() const;
    // The header's slots while open; empty while closed.
    std::vector<ColumnTitle *> columnTitles() const;
    // The totals shown while closed, in column order; empty while open.
    std::vector<QString> totalTexts() const;
    QWidget &header() const { return *m_header; }
    // The row widgets made for this card: every row of a short section, the rows in view of a long one.
    int rowWidgetCount() const;
    bool isLazy() const { return m_lazy; }
    ProcessRowView *rowView(const QString &id) const;
    // Whether the rows are listed (the card is open).
    QWidget &rowsArea() const { return *m_rowsArea; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    class TitleButton;

    void relist();
    void applyOpen();
    void rebuildSlots();
    void refreshTotals();

    ProcessSection m_section;
    ProcessesStore &m_store;
    AppModel &m_model;
    bool m_open = false;
    bool m_lazy = false;
    ProcessesStore::Rows m_rows;

    QWidget *m_header;
    TitleButton *m_titleButton;
    QHBoxLayout *m_slots;
    std::vector<QWidget *> m_slotWidgets;
    QWidget *m_rowsArea;
    QWidget *m_eagerBox;
    QVBoxLayout *m_eagerLayout;
    std::unordered_map<QString, ProcessRowView *> m_eager;
    LazyRowList *m_list;
    QVariantAnimation *m_turn;
};

} // namespace corvint
