#pragma once

#include "core/TopParser.h"
#include "core/TopRow.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace corvint {

// Turns the top child's text, in chunks of any size, into complete tables. A "Processes:" line ends a table and
// a "PID" line opens one and names its columns. The first table completed since creation or reset is held back: it has
// no deltas yet.
struct TopStreamAccumulator {
    TopTable rows;
    bool inTable = false;
    int samplesSeen = 0;
    QString partial;
    // Those the open table's header names.
    TopParser::Columns columns = TopParser::parseHeader(u"");

    // The tables this text completed, oldest first.
    std::vector<TopTable> feed(QStringView text);
    // The table being collected, when it may be published.
    std::optional<TopTable> flush();

private:
    void handle(QStringView line, std::vector<TopTable> &completed);
};

} // namespace corvint
