#pragma once

// A table controller on a temporary settings file (XDG_CONFIG_HOME points there too) and a manual clock, with Qt's
// model tester attached in fatal mode, and small builders of node trees whose payload is the node's sort key.

#include "core/ManualClock.h"
#include "platform/SettingsStore.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridNode.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"
#include "ui/table/SortKey.h"

#include "support/TestTableSource.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <any>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvint::test {

using NodeList = GridNode::List;

inline GridNode::Ptr row(const QString &id, double value, NodeList children = {})
{
    return GridNode::make(id, GridNode::Kind::row, SortKey::number(value), std::move(children));
}

inline GridNode::Ptr textRow(const QString &id, const QString &text, NodeList children = {})
{
    return GridNode::make(id, GridNode::Kind::row, SortKey::text(text), std::move(children));
}

inline GridNode::Ptr section(const QString &id, NodeList children = {})
{
    return GridNode::make(id, GridNode::Kind::section, SortKey::text(id), std::move(children));
}

// The ids of a list, joined by spaces.
inline QString ids(const NodeList &list)
{
    QStringList out;
    for (const auto &n : list)
        out.append(n->id);
    return out.join(' ');
}

inline std::vector<GridColumn> fixtureColumns()
{
    std::vector<GridColumn> columns(4);
    columns[0] = {QStringLiteral("name"), QStringLiteral("Name"), 200, 120, Qt::AlignLeft, false, false, false, false};
    columns[1] = {QStringLiteral("value"), QStringLiteral("Value"), 80, 44, Qt::AlignRight, true, true, false, true};
    columns[2] = {QStringLiteral("kind"), QStringLiteral("Kind"), 90, 60, Qt::AlignLeft, false, false, true, true};
    columns[3] = {QStringLiteral("pid"), QStringLiteral("PID"), 64, 44, Qt::AlignRight, false, true, false, true};
    return columns;
}

class GridFixture : public ::testing::Test {
protected:
    GridFixture()
    {
        if (const char *v = std::getenv("XDG_CONFIG_HOME"))
            m_savedXdg = v;
        setenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()).constData(), 1);
    }

    ~GridFixture() override
    {
        tester.reset();
        table.reset();
        settings.reset();
        if (m_savedXdg)
            setenv("XDG_CONFIG_HOME", m_savedXdg->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    QString settingsPath() const { return SettingsStore::standardPath(QStringLiteral("test")); }

    void writeSettings(const QByteArray &json) const
    {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    // A table sorted by "value", its cells naming the node and column, its sort keys the payload, shown in an
    // 800 x 500 canvas.
    GridTableController &make(bool ascending = true, bool meters = false, bool summaries = false,
                              std::vector<GridColumn> columns = fixtureColumns(),
                              const QString &sortColumn = QStringLiteral("value"))
    {
        if (!settings)
            settings = std::make_unique<SettingsStore>(settingsPath());
        table = std::make_unique<GridTableController>(QStringLiteral("fixture"), meters, summaries, std::move(columns),
                                                      sortColumn, ascending, *settings, clock);
        table->setFadesRows(false);
        table->setSource(&source);
        source.keys = [](const GridNode &node, const QString &column) {
            if (column == QLatin1String("value") && node.payload.has_value())
                return std::any_cast<SortKey>(node.payload);
            return SortKey::text(node.id);
        };
        source.cells = [this](const GridNode &node, const QString &column) {
            ++cellCalls;
            GridCell cell;
            cell.text = node.id + QLatin1Char(':') + column + QLatin1Char(':') + QString::number(cellVersion);
            return cell;
        };
        tester = std::make_unique<QAbstractItemModelTester>(table->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        return *table;
    }

    QWidget *show()
    {
        QWidget *view = table->view();
        view->resize(800, 500);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // What the table tells of its selected rows from now on, each report as ids() of its rows.
    std::vector<QString> &recordSelectionReports()
    {
        QObject::connect(table.get(), &GridTableController::selectedRowsChanged,
                         [this](const NodeList &nodes) { selectionReports.push_back(ids(nodes)); });
        return selectionReports;
    }

    GridOutlineView &outline() { return *table->outline(); }
    QModelIndex indexOf(const QString &id) const
    {
        const auto walk = [&](const auto &self, const NodeList &list) -> GridNode * {
            for (const auto &n : list) {
                if (n->id == id)
                    return n.get();
                if (GridNode *found = self(self, n->children))
                    return found;
            }
            return nullptr;
        };
        return table->model()->indexOf(walk(walk, table->roots()));
    }
    GridNode::Ptr nodeOf(const QString &id) const { return table->model()->nodePtr(indexOf(id)); }
    void pointer(bool inside)
    {
        QEvent event(inside ? QEvent::Enter : QEvent::Leave);
        QApplication::sendEvent(table->outline()->viewport(), &event);
    }
    void selectIDs(const QStringList &list)
    {
        QItemSelection selection;
        for (const QString &id : list) {
            const QModelIndex index = indexOf(id);
            selection.select(index, index);
        }
        outline().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The children of a shown node (or the top level) as ids.
    QString shown(const QString &parent = {}) const
    {
        if (parent.isEmpty())
            return ids(table->roots());
        const QModelIndex index = indexOf(parent);
        return index.isValid() ? ids(GridItemModel::node(index)->children) : QStringLiteral("<none>");
    }

    ManualClock clock;
    std::unique_ptr<SettingsStore> settings;
    TestTableSource source;
    std::unique_ptr<GridTableController> table;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int cellCalls = 0;
    int cellVersion = 0;
    std::vector<QString> selectionReports;

private:
    QTemporaryDir m_config;
    std::optional<std::string> m_savedXdg;
};

} // namespace corvint::test
