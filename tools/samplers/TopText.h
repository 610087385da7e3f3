#pragma once

#include "samplers/TopFormat.h"
#include "samplers/TopSampler.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvint::tools {

// The text of the top stand-in's samples, one after another. Most processes of a sample did not run since the one
// before, so their rows come out exactly as they did then: such a row is copied from the last sample's text instead
// of being formatted again.
class TopText {
public:
    // What TopFormat::sample gives for the same arguments; valid until the next call.
    const std::string &sample(const TopSummary &summary, const std::vector<TopLine> &rows, std::size_t maxRows,
                              const std::vector<TopColumn> &columns);

private:
    struct Written {
        TopLine line;
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    std::string m_text, m_lastText;
    // The rows of each text, in the order written.
    std::vector<Written> m_rows, m_lastRows;
    // Those of the last text.
    std::vector<TopColumn> m_columns;
};

} // namespace corvint::tools
