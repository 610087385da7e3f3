/*
 * Cuts text chunks into lines and collects the rows of the open table by pid. feed() passes whole
 * lines to handle(), which closes a table through flush(); a caller may also flush() directly, and
 * inTable keeps the same table from being closed twice.
 */
#include "core/TopStreamAccumulator.h"

#include "core/TopParser.h"

namespace corvint {

std::vector<TopTable> TopStreamAccumulator::feed(QStringView text)
{
    std::vector<TopTable> completed;
    partial.append(text);
    // Walk the lines in place and drop them from the buffer once, not one by one.
    const QStringView buffer(partial);
    qsizetype start = 0;
    for (qsizetype newline = buffer.indexOf(u'\n'); newline >= 0; newline = buffer.indexOf(u'\n', start)) {
        handle(buffer.sliced(start, newline - start), completed);
        start = newline + 1;
    }
    // An unfinished last line stays for the next chunk. The buffer view is no longer valid after
    // this.
    partial.remove(0, start);
    return completed;
}

std::optional<TopTable> TopStreamAccumulator::flush()
{
    if (!inTable || rows.empty())
        return std::nullopt;
    inTable = false;
    ++samplesSeen;
    TopTable table = std::move(rows);
    // A moved-from map has no promised contents, so start from an empty one.
    rows = TopTable();
    if (samplesSeen < 2)
        return std::nullopt;
    return table;
}

void TopStreamAccumulator::handle(QStringView line, std::vector<TopTable> &completed)
{
    if (line.startsWith(u"Processes:")) {
        if (auto table = flush())
            completed.push_back(std::move(*table));
        inTable = false;
    } else if (line.startsWith(u"PID")) {
        inTable = true;
        rows.clear();
        columns = TopParser::parseHeader(line);
    } else if (inTable) {
        if (auto row = TopParser::parseRow(line, columns))
            rows.insert_or_assign(row->pid, *row);
    }
}

} // namespace corvint
