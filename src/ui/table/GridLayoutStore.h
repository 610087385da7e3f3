#pragma once

#include "ui/table/GridColumn.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QMenu;
class QTimer;
class QWidget;

namespace corvint {

class GridHeaderView;
class SettingsStore;

// The columns of one table as the user left them: each column's width (kept while it is hidden), their order and
// which are hidden, read from the settings store into the header and saved a moment after the user changes them.
// The first column takes whatever width the others leave.
class GridLayoutStore final : public QObject {
    Q_OBJECT
public:
    GridLayoutStore(QString tableID, std::vector<GridColumn> columns, SettingsStore &settings,
                    QObject *parent = nullptr);

    // Shows the columns in a new header with their saved layout and follows the user's changes of it; `area` is
    // the width the columns share.
    void attach(GridHeaderView &header, QWidget &area);

    // The header's column menu, built as it opens; and what choosing one of its items does.
    void fillColumnMenu(QMenu *menu) const;
    void toggleColumn(const QString &id);
    void fitFirstColumn();

private:
    int clampedWidth(int logical, double width) const;
    QStringList savedHiddenColumns() const;
    QString layoutKey() const;
    void readLayout();
    void saveLayout();
    void sectionResized(int logical, int oldSize, int newSize);

    const QString m_tableID;
    const std::vector<GridColumn> m_columns;
    SettingsStore &m_settings;
    std::vector<int> m_widths;
    // Set while the store itself resizes, hides or moves sections.
    bool m_clamping = false;
    QTimer *m_save = nullptr;
    QPointer<GridHeaderView> m_header;
    QPointer<QWidget> m_area;
};

} // namespace corvint
