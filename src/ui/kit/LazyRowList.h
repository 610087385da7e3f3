#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractScrollArea;

namespace corvint {

// A column of fixed-height rows, one per id, of which only the rows in view exist as widgets. A row keeps its widget
// (and so its hover state) while its id stays in view; widgets of rows scrolled away wait in a pool for the next.
class LazyRowList : public QWidget {
    Q_OBJECT

public:
    using Make = std::function<QWidget *(QWidget *parent)>;
    using Bind = std::function<void(QWidget *row, int index)>;

    LazyRowList(int rowHeight, Make make, Bind bind, QWidget *parent = nullptr);

    // The scroll area whose viewport decides what is in view; without one every row is made.
    void setScrollArea(QAbstractScrollArea *area);

    // Sets the rows and binds those in view again, also when the ids are the same (their figures may not be).
    void setIds(std::vector<QString> ids);
    const std::vector<QString> &ids() const { return m_ids; }
    int rowHeight() const { return m_rowHeight; }

    // The widget showing this id, when it is in view.
    QWidget *rowFor(const QString &id) const;
    // Every widget made so far: in view and pooled.
    int madeCount() const { return static_cast<int>(m_shown.size() + m_pool.size()); }
    int shownCount() const { return static_cast<int>(m_shown.size()); }

    // Makes and binds the rows now in view; for a list that moved inside the scrolled content without a scroll.
    void place();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::pair<int, int> range() const;

    int m_rowHeight;
    Make m_make;
    Bind m_bind;
    QPointer<QAbstractScrollArea> m_area;
    std::vector<QString> m_ids;
    QHash<QString, QWidget *> m_shown;
    std::vector<QWidget *> m_pool;
};

} // namespace corvint
