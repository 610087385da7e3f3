#pragma once

#include <QString>
#include <QtCore/qnamespace.h>

namespace corvint {

// One column of a page's outline table. A page keeps its columns as one constant array, built once: the first is
// the tree column (disclosure arrows and indentation), never offered in the header menu, widest up to
// treeMaxWidth, and the sort column when the table has no other.
struct GridColumn {
    static constexpr double treeMaxWidth = 2000;
    static constexpr double maxWidth = 600;

    // Key of the column everywhere: sort, cell and summary callbacks, the saved hidden columns.
    QString id;
    QString title;
    double width = 100;
    double minWidth = 40;
    // Of the header label and every cell; the tables use left and right only.
    Qt::AlignmentFlag alignment = Qt::AlignLeft;
    // Its cells carry heat values; the table itself does not read it.
    bool heat = false;
    // The first click on the header sorts descending.
    bool descendingFirst = false;
    // Hidden as long as the user has never chosen the table's columns.
    bool hiddenByDefault = false;
    // Offered in the header menu; a column without it is always shown.
    bool canHide = true;

    friend bool operator==(const GridColumn &, const GridColumn &) = default;
};

} // namespace corvint
