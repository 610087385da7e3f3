#include "samplers/TopText.h"

#include <algorithm>

namespace corvint::tools {

namespace {

// After a burst, storage beyond four times what a sample needs goes back.
template <typename Buffer> void fitAfterFall(Buffer &buffer)
{
    if (buffer.capacity() > 4 * buffer.size() + 4096)
        buffer.shrink_to_fit();
}

} // namespace

const std::string &TopText::sample(const TopSummary &summary, const std::vector<TopLine> &rows, std::size_t maxRows,
                                   const std::vector<TopColumn> &columns)
{
    if (columns != m_columns) {
        m_rows.clear();
        m_columns = columns;
    }
    std::swap(m_text, m_lastText);
    std::swap(m_rows, m_lastRows);
    m_text.clear();
    m_rows.clear();
    const std::size_t count = std::min(rows.size(), maxRows);
    m_text.reserve(256 + 48 * count);
    m_rows.reserve(count);
    TopFormat::appendHeader(summary, columns, m_text);

    // Rows come in pid order, so the last sample's rows are walked alongside; out of order, a row is formatted.
    auto last = m_lastRows.cbegin();
    for (std::size_t i = 0; i < count; ++i) {
        const TopLine &row = rows[i];
        while (last != m_lastRows.cend() && last->line.pid < row.pid)
            ++last;
        const std::size_t offset = m_text.size();
        if (last != m_lastRows.cend() && last->line == row)
            m_text.append(m_lastText, last->offset, last->length);
        else
            TopFormat::appendRow(row, columns, m_text);
        m_rows.push_back(Written{row, offset, m_text.size() - offset});
    }
    fitAfterFall(m_text);
    fitAfterFall(m_rows);
    fitAfterFall(m_lastText);
    fitAfterFall(m_lastRows);
    return m_text;
}

} // namespace corvint::tools
