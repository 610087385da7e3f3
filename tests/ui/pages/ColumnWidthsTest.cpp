// The columns whose cells hold a fixed set of words fit the longest of them, with its symbol, at their default width
// in the font the tables draw with.
#include "core/Format.h"
#include "ui/pages/DetailsPage.h"
#include "ui/pages/ProcessesPage.h"
#include "ui/pages/ServicesPage.h"
#include "ui/pages/StartupPage.h"
#include "ui/shared/ProcessCells.h"
#include "ui/table/GridCellDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvint;

namespace {

// Looks a column up by its id. The result refers into the caller's vector, so that vector has to
// outlive it.
const GridColumn &column(const std::vector<GridColumn> &columns, const QString &id)
{
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const GridColumn &c) { return c.id == id; });
    EXPECT_NE(found, columns.end()) << id.toStdString();
    return *found;
}

// Leaves every field but the words at its default, so geometry has no symbol or second text to
// place.
GridCell text(const QString &words)
{
    GridCell cell;
    cell.text = words;
    return cell;
}

// Every status a process row can show, with its symbol.
std::vector<GridCell> statuses()
{
    std::vector<GridCell> cells;
    // Four statuses, each with Efficiency Mode off and on, give eight cells, because
    // ProcessCells::status takes both into account.
    for (const ProcStatus status :
         {ProcStatus::running, ProcStatus::suspended, ProcStatus::notResponding, ProcStatus::zombie})
        for (const bool efficient : {false, true})
            cells.push_back(ProcessCells::status(status, efficient));
    return cells;
}

// The words come from ProcessCells::power itself, so the test measures what the pages draw. A
// level that begins between two of these impacts needs a value of its own here.
std::vector<GridCell> powerWords()
{
    std::vector<GridCell> cells;
    for (const double impact : {0.0, 1.0, 10.0, 30.0, 100.0})
        cells.push_back(ProcessCells::power(impact));
    return cells;
}

std::vector<GridCell> priorityWords()
{
    std::vector<GridCell> cells;
    // One value for each priority word: High, Above normal, Normal, Below normal and Low, in that
    // order.
    for (const int nice : {-20, -5, 0, 3, 19})
        cells.push_back(text(DetailsPage::priorityWord(nice)));
    return cells;
}

} // namespace

TEST(ColumnWidths, FixedWordsFitTheirColumnsAtTheDefaultWidth)
{
    const struct {
        const char *page;
        const std::vector<GridColumn> &columns;
        QString id;
        std::vector<GridCell> cells;
    } cases[] = {
        {"Processes", ProcessesPage::columns(), "status", statuses()},
        {"Processes", ProcessesPage::columns(), "power", powerWords()},
        {"All Processes", DetailsPage::columns(), "status", statuses()},
        {"All Processes", DetailsPage::columns(), "power", powerWords()},
        {"All Processes", DetailsPage::columns(), "nice", priorityWords()},
        {"All Processes", DetailsPage::columns(), "arch", {text("x86-64"), text("ARM64")}},
        {"Services", ServicesPage::columns(), "status", {text("Running"), text("Not running")}},
        {"Services", ServicesPage::columns(), "domain", {text("You"), text("System")}},
        {"Startup Apps",
         StartupPage::columns(),
         "status",
         {text("Program missing"), text("12 of 14 enabled"), text("Changing\u2026"), text("Disabled")}},
        {"Startup Apps", StartupPage::columns(), "impact", {text("Not running"), text("Medium")}},
    };
    for (const auto &c : cases) {
        const GridColumn &col = column(c.columns, c.id);
        // Alignment is the one flag taken from the column; the others stay at their defaults for
        // both measurements.
        GridCellDelegate::Flags flags;
        flags.alignment = col.alignment;
        for (const GridCell &cell : c.cells) {
            SCOPED_TRACE(std::string(c.page) + " " + c.id.toStdString() + ": " + cell.text.toStdString());
            // At the greatest width a column can have, this gives the room the words want.
            const auto natural = GridCellDelegate::geometry(cell, flags, QSizeF(GridColumn::maxWidth, 30));
            const auto shown = GridCellDelegate::geometry(cell, flags, QSizeF(col.width, 30));
            // A smaller text width at the default size means the words were cut. Both sides come
            // from the same geometry function, so the comparison holds whatever font is installed.
            EXPECT_GE(shown.textWidth, natural.textWidth) << "cut at " << col.width;
            // Cells without a symbol have no trailing rectangle and are done after the width
            // check.
            if (shown.trailing) {
                EXPECT_GE(shown.trailing->x(), shown.text.x() + shown.textWidth) << "the symbol clear of the words";
            }
        }
    }
}
